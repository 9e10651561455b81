#pragma once

#include <array>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/options.h"
#include "cli/outcome.h"
#include "cli/stop_signal.h"
#include "platform/clock.h"

namespace vigilog::cli {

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

// Scans entry `entry` in a Frm1 of its own, as Start Scanner does with the options' check boxes.
EntryOutcome scanEntry(const ScanOptions& options, int entry, const Clock& clock, const StopSignal& stop,
                       Console& console);

// Which entries scan one after another: those in use, grouped by result file, each group in entry
// order and the groups in the order of their first entry. Entries of an unknown type are in no group.
std::vector<std::vector<int>> resultFileGroups(const ConfigEntries& entries);

// Every entry in use, the groups in parallel on up to `threads` threads. One outcome per entry in use,
// in entry order.
std::vector<EntryOutcome> scanAll(const ScanOptions& options, const ConfigEntries& entries, unsigned threads,
                                  const Clock& clock, const StopSignal& stop, Console& console);

}  // namespace vigilog::cli
