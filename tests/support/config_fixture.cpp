#include "support/config_fixture.h"

namespace vigilog::testing {

std::string canonicalConfig(const ConfigValues& values) {
    std::string out = ";Result Filename\r\n" + values.resultLine + "\r\n";
    for (int i = 1; i <= 40; ++i) {
        const EntryValues& e = values.entries[i];
        out += "; " + std::to_string(i) + " Source File name\r\n";
        out += e.source + "\r\n";
        out += "; Log File type  (one of these)    Orch   Repl   SqlSvr  BdwSvr\r\n";
        out += e.type + "\r\n" + e.result + "\r\n" + e.server + "\r\n";
    }
    return out;
}

}  // namespace vigilog::testing
