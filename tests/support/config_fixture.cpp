/*
 * Makes known configuration values and writes values out as the bytes of a configuration file, so
 * that a test can predict each line. The two functions share only the ConfigValues layout, whose
 * entries count from 1.
 */
#include "support/config_fixture.h"

namespace vigilog::testing {

std::string canonicalConfig(const ConfigValues& values) {
    std::string out = ";Result Filename\r\n" + values.resultLine + "\r\n";
    // Six lines an entry after the two at the top: 2 + 40 * 6 = 242. Slot 0 is not read.
    for (int i = 1; i <= 40; ++i) {
        const EntryValues& e = values.entries[i];
        out += "; " + std::to_string(i) + " Source File name\r\n";
        out += e.source + "\r\n";
        out += "; Log File type  (one of these)    Orch   Repl   SqlSvr  BdwSvr\r\n";
        out += e.type + "\r\n" + e.result + "\r\n" + e.server + "\r\n";
    }
    return out;
}

ConfigValues sampleConfigValues() {
    ConfigValues v;
    v.resultLine = "/var/results/line2.txt";
    for (int i = 1; i <= 40; ++i) {
        const std::string n = std::to_string(i);
        v.entries[i] = {"/logs/src" + n + ".log", i % 2 ? "Orch" : "Repl", "/results/r" + n + ".txt", "SERVER" + n};
    }
    return v;
}

}  // namespace vigilog::testing
