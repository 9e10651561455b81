#pragma once

#include <string>
#include <vector>

#include "cli/entry_runner.h"
#include "cli/outcome.h"

namespace vigilog::cli {

// "VIGILOG WARNING - entry 1 SRV1: Scanning Completed  2 errors found | errors=2 lines=10 seconds=0.004"
// The performance data of a check that completed no pass: every figure 0.
std::string noPerfData();

std::string entrySummaryLine(const EntryOutcome& outcome);

// The first line over several entries, then one line per entry in entry order.
std::string allSummaryLines(const std::vector<EntryOutcome>& outcomes, double seconds);

// The worst status of all outcomes (UNKNOWN when there are none).
Status overallStatus(const std::vector<EntryOutcome>& outcomes);

// The 40 entries as an aligned table: number, type, server name, source path, result path.
std::string entryTable(const ConfigEntries& entries);

}  // namespace vigilog::cli
