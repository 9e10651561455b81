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

// The canonical 242 lines, each ended by CR LF.
std::string canonicalConfig(const ConfigValues& values);

}  // namespace vigilog::testing
