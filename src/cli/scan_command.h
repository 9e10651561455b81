#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/stop_signal.h"

namespace vigilog::cli {

// What the process gives the command: where the summary goes, standard error, the stop request, and
// how many passes --all runs at once unless --jobs says.
struct CommandContext {
    std::FILE* out;
    Console& console;
    StopSignal& stop;  // the command raises it itself when --timeout passes
    unsigned threads;
};

// vigilog-scan with `args` (without the program's name); returns the exit status.
int runScanCommand(const std::vector<std::string>& args, const CommandContext& context);

}  // namespace vigilog::cli
