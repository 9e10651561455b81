#pragma once

#include <string>
#include <vector>

namespace vigilog::testing {

// Entry 1 of a test configuration; entries 2 to 40 are type "Repl" with the log /logs/source<i>.log, the
// result /results/result<i>.txt and the server Server<i>.
struct FirstEntry {
    std::string type = "Orch";
    std::string source = "/logs/source1.log";
    std::string result = "/results/result1.txt";
    std::string server = "Server1";
};

// A configuration as the program writes it: the result-file line, then 40 blocks of six lines, CR LF;
// cut to `lines` lines when fewer are asked for.
inline std::string configText(const FirstEntry& first = {}, int lines = 242,
                              const std::string& line2 = "/results/line2.txt") {
    std::vector<std::string> all = {";Result Filename", line2};
    for (int i = 1; i <= 40; ++i) {
        const std::string n = std::to_string(i);
        const bool one = i == 1;
        all.insert(all.end(),
                   {"; " + n + " Source File name", one ? first.source : "/logs/source" + n + ".log",
                    "; Log File type  (one of these)    Orch   Repl   SqlSvr  BdwSvr", one ? first.type : "Repl",
                    one ? first.result : "/results/result" + n + ".txt", one ? first.server : "Server" + n});
    }
    all.resize(static_cast<size_t>(lines));
    std::string text;
    for (const std::string& line : all) text += line + "\r\n";
    return text;
}

}  // namespace vigilog::testing
