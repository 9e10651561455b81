#pragma once

#include <array>
#include <string>
#include <vector>

#include "cli/options/options.h"
#include "cli/report/console.h"
#include "cli/report/outcome.h"
#include "cli/run/pass_gate.h"
#include "cli/run/stop_signal.h"
#include "config/config_file.h"
#include "platform/clock.h"
#include "platform/env.h"

namespace vigilog::cli {

class MachineOutput;
class StateCommits;

// The configuration as the file holds it: read once a run, and handed to every entry's scan.
using ConfigEntry = config::Entry;
using ConfigEntries = config::Entries;

// Reads the configuration through the window's own reader; throws Failure naming the file. With a
// stop, its raising ends a read that waits for the file's bytes.
ConfigEntries readEntries(const std::string& cfgFile, const StopSignal* stop = nullptr);

// One of the four type codes, compared exactly.
bool knownType(const std::string& type);

// What every entry's scan of one run shares: what the options ask, the configuration as read once, and
// the run's clock, stop, console and outputs.
struct RunContext {
    const ScanOptions& options;
    const ConfigEntries& entries;
    const Clock& clock;
    const StopSignal& stop;
    Console& console;
    // How many passes run at once under --all, and how many threads judge one log beside its pass:
    // jobsWanted(options).
    unsigned threads = 1;
    PassGate* gate = nullptr;         // each pass waits here for its turn; null: none waits
    MachineOutput* output = nullptr;  // where each pass, or the run's end, is reported
    // With a state folder, writes the positions once the output is out; null: each completed pass
    // writes its own at once.
    StateCommits* commits = nullptr;
    Env* env = nullptr;  // opens, reads and writes the logs and result files (a test's); null: the system's
};

// --jobs, or every processor the process may use.
unsigned jobsWanted(const ScanOptions& options);

// Scans entry `entry` (or the named log numbered so, 41 on) in a scanning run of its own, without a window,
// as the options ask. Scanning continuously, a pass that fails is named on the console and the next follows
// after the delay; the outcome is that of the last pass that ended.
EntryOutcome scanEntry(const RunContext& run, int entry);

// Entry `number` (1..40), or the log beyond the forty numbered 41 on in the order of entries.named.
const ConfigEntry& entryNumbered(const ConfigEntries& entries, int number);

// Which entries scan one after another: those in use, grouped by result file (one file under any of
// its names, hard links included), each group in entry order and the groups in the order of their
// first entry. Entries of an unknown type are in no group; one without a result file is a group alone.
std::vector<std::vector<int>> resultFileGroups(const ConfigEntries& entries);

// Every entry in use, the groups side by side with at most `run.threads` passes at once, passes that
// wait served in turn (the run's own gate). One outcome per entry in use, in entry order.
std::vector<EntryOutcome> scanAll(const RunContext& run);

}  // namespace vigilog::cli
