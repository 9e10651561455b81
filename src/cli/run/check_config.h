#pragma once

#include <string>
#include <vector>

#include "cli/run/entry_runner.h"

namespace vigilog::cli {

// Every problem of the configuration `configFile` and of its drop-in files, each as "FILE:LINE: problem"
// (a file that cannot be read at all as "FILE: problem"); empty when there is none.
std::vector<std::string> configurationProblems(const std::string& configFile);

// The configuration with the rules its drop-in files give the forty entries. Throws Failure naming the
// first problem of the drop-ins, as a run with them cannot judge as the operator asked.
ConfigEntries readEntriesWithRules(const std::string& configFile, const StopSignal* stop);

}  // namespace vigilog::cli
