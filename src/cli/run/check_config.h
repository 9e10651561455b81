#pragma once

#include <string>
#include <vector>

namespace vigilog::cli {

// Every problem of the configuration `configFile` and of its drop-in files, each as "FILE:LINE: problem"
// (a file that cannot be read at all as "FILE: problem"); empty when there is none.
std::vector<std::string> configurationProblems(const std::string& configFile);

}  // namespace vigilog::cli
