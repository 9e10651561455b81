#pragma once

#include <string>
#include <vector>

#include "cli/options/thresholds.h"
#include "cli/report/outcome.h"
#include "config/config_file.h"

namespace vigilog::cli {

// How the summary is written: the thresholds for the performance data, and how many matched lines
// follow each entry's line (-v: up to 20, -vv: all the pass kept).
struct SummaryStyle {
    Thresholds thresholds;
    int verbosity = 0;
};

// "VIGILOG WARNING - entry 1 SRV1: Scanning Completed  2 errors found, last: ... | errors=2;;;0 ..."
std::string entrySummaryLine(const EntryOutcome& outcome, const SummaryStyle& style = {});

// The first line over several entries with the totals and each entry's figures, then one line per
// entry in entry order. With a `runProblem` (the run's own output failed), the first line is UNKNOWN and
// names it in place of the count of statuses.
std::string allSummaryLines(const std::vector<EntryOutcome>& outcomes, double seconds, const SummaryStyle& style = {},
                            const std::string& runProblem = {});

// One entry's run whose own output failed: "VIGILOG UNKNOWN - PROBLEM | figures", then the entry's line.
std::string entryProblemLines(const std::string& runProblem, const EntryOutcome& outcome,
                              const SummaryStyle& style = {});

// The one line of a check that got no further than its arguments or its configuration.
std::string problemLine(const std::string& problem);

// The window's status text with what the pass found: the last matched line after the error count,
// the newest entry's age after a timeout.
std::string describedStatus(const PassSummary& pass);

// The ranges an entry is judged by: each of -w and -c when given, else the entry's own.
Thresholds thresholdsFor(const EntryOutcome& outcome, const Thresholds& commandLine);

// The status of a pass under -w/-c: without either, errors are WARNING; with one, the count decides
// and a threshold not given never alerts. A stale log is CRITICAL either way.
Status statusOf(const PassSummary& pass, const Thresholds& thresholds) noexcept;

// The worst status of all outcomes (UNKNOWN when there are none).
Status overallStatus(const std::vector<EntryOutcome>& outcomes);

// A text for the part of the status line that engines read as text: `|` would start the performance
// data, so it is written as `!`; control bytes as `?`.
std::string plainText(std::string_view text);
// plainText for the status line proper, the first line: a `;` there is written as `:`, since Nagios
// rewrites it anyway; the long output and JSON keep it.
std::string firstLineText(std::string_view text);

// The 40 entries as an aligned table: number, type, server name, source path, result path.
std::string entryTable(const config::Entries& entries);

}  // namespace vigilog::cli
