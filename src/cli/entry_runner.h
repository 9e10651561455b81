#pragma once

#include <array>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/options.h"
#include "cli/outcome.h"
#include "cli/pass_gate.h"
#include "cli/stop_signal.h"
#include "platform/clock.h"

namespace vigilog::cli {

class MachineOutput;

// One entry of the configuration as the file holds it.
struct ConfigEntry {
    std::string source, type, result, server;
    bool unused() const { return type.empty() && source.empty(); }
};
using ConfigEntries = std::array<ConfigEntry, 41>;  // 1..40 used, as in the state record

// Reads the configuration through the window's own reader; throws Failure naming the file.
ConfigEntries readEntries(const std::string& cfgFile);

// One of the four type codes, compared exactly.
bool knownType(const std::string& type);

// Scans entry `entry` in a Frm1 of its own, as Start Scanner does with the options' check boxes; each
// pass waits at `gate` when there is one, and with `output` is reported there as it ends. Scanning continuously, a pass
// that fails is named on the console and the next follows after the delay; the outcome is that of the last pass that
// ended.
EntryOutcome scanEntry(const ScanOptions& options, int entry, const Clock& clock, const StopSignal& stop,
                       Console& console, PassGate* gate = nullptr, MachineOutput* output = nullptr);

// Which entries scan one after another: those in use, grouped by result file (one file under any of
// its names, hard links included), each group in entry order and the groups in the order of their
// first entry. Entries of an unknown type are in no group.
std::vector<std::vector<int>> resultFileGroups(const ConfigEntries& entries);

// Every entry in use, the groups side by side with at most `jobs` passes at once, passes that wait
// served in turn. One outcome per entry in use, in entry order.
std::vector<EntryOutcome> scanAll(const ScanOptions& options, const ConfigEntries& entries, unsigned jobs,
                                  const Clock& clock, const StopSignal& stop, Console& console,
                                  MachineOutput* output = nullptr);

}  // namespace vigilog::cli
