#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/report/console.h"
#include "cli/run/stop_signal.h"

namespace vigilog::cli {

// What the process gives the command: where the summary goes, standard error and the stop request.
struct CommandContext {
    std::FILE* out;
    Console& console;
    StopSignal& stop;  // the command raises it itself when --timeout passes
    // Ends the process at once with the given status: for a run whose scans do not return after its
    // --timeout (a read that blocks for good). Empty: such a run waits.
    std::function<void(int)> abandon;
};

// vigilog-scan with `args` (without the program's name); returns the exit status.
int runScanCommand(const std::vector<std::string>& args, const CommandContext& context);

}  // namespace vigilog::cli
