#pragma once

#include <array>
#include <string>

namespace vigilog::testing {

struct EntryValues {
    std::string source, type, result, server;
};

// The 40 entries and line 2 of a configuration file, and the file as the program writes it.
struct ConfigValues {
    std::string resultLine;
    std::array<EntryValues, 41> entries;  // 1..40 used
};

// A configuration with every entry in use: log /logs/srcN.log, type Orch for odd N and Repl for even,
// result /results/rN.txt, server SERVERN, and /var/results/line2.txt on line 2.
ConfigValues sampleConfigValues();

// The canonical 242 lines, each ended by CR LF.
std::string canonicalConfig(const ConfigValues& values);

}  // namespace vigilog::testing
