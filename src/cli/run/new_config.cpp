/*
 * Builds the blank configuration as one string in memory, then hands it to createNewFile.
 */
#include "cli/run/new_config.h"

#include "platform/atomic_file.h"

namespace vigilog::cli {

std::string emptyConfigText() {
    const std::string crlf = "\r\n";
    std::string out = ";Result Filename" + crlf + crlf;
    // Each entry adds six CRLF-ended lines to the two above: 2 + 40 * 6 = 242.
    for (int i = 1; i <= 40; ++i) {
        out += "; " + std::to_string(i) + " Source File name" + crlf + crlf;
        out += "; Log File type  (one of these)    Orch   Repl   SqlSvr  BdwSvr" + crlf + crlf;
        out += crlf + crlf;  // the result file and the server name
    }
    return out;
}

void writeNewConfig(const std::string& path) { createNewFile(path, emptyConfigText(), 0644); }

}  // namespace vigilog::cli
