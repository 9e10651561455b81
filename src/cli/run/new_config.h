#pragma once

#include <string>

namespace vigilog::cli {

// The 242 lines of a configuration with every value empty, as Save Configuration writes them.
std::string emptyConfigText();

// Creates `path` holding the empty configuration, its folder too, never over an existing file or
// link. Throws Failure.
void writeNewConfig(const std::string& path);

}  // namespace vigilog::cli
