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

// Scans entry `entry` (or the named log numbered so, 41 on) in a scanning run of its own, without a window, as the
// options ask; each pass waits at `gate` when there is one, and with `output` is reported there as it ends. Scanning
// continuously, a pass that fails is named on the console and the next follows after the delay; the outcome is that of
// the last pass that ended. With a state folder the positions are left to `commits` to write once the output is out;
// without it each completed pass writes its own at once. With `env` the entry's log and result file are opened, read
// and written through it (a test's, to fail chosen calls); without it through the system's own.
EntryOutcome scanEntry(const ScanOptions& options, const ConfigEntries& entries, int entry, const Clock& clock,
                       const StopSignal& stop, Console& console, PassGate* gate = nullptr,
                       MachineOutput* output = nullptr, StateCommits* commits = nullptr, Env* env = nullptr);

// Entry `number` (1..40), or the log beyond the forty numbered 41 on in the order of entries.named.
const ConfigEntry& entryNumbered(const ConfigEntries& entries, int number);

// Which entries scan one after another: those in use, grouped by result file (one file under any of
// its names, hard links included), each group in entry order and the groups in the order of their
// first entry. Entries of an unknown type are in no group; one without a result file is a group alone.
std::vector<std::vector<int>> resultFileGroups(const ConfigEntries& entries);

// Every entry in use, the groups side by side with at most `jobs` passes at once, passes that wait
// served in turn. One outcome per entry in use, in entry order.
std::vector<EntryOutcome> scanAll(const ScanOptions& options, const ConfigEntries& entries, unsigned jobs,
                                  const Clock& clock, const StopSignal& stop, Console& console,
                                  MachineOutput* output = nullptr, StateCommits* commits = nullptr);

}  // namespace vigilog::cli
