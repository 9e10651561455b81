#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cli/entry_runner.h"
#include "cli/outcome.h"
#include "platform/clock.h"

namespace vigilog::cli {

// Bytes as UTF-8: valid sequences as they are, every other byte as its Latin-1 character, as the
// window shows it, so nothing is dropped or replaced.
std::string latin1Fallback(std::string_view bytes);

// One entry's outcome as one JSON object on one line (no line end). `at` is the scan's local time.
std::string jsonLine(const EntryOutcome& outcome, DateTime at);
// One entry of the configuration for --list.
std::string jsonEntryLine(int number, const ConfigEntry& entry);
// A failure before any entry was scanned.
std::string jsonProblemLine(const std::string& problem);

// The Prometheus text exposition of every entry's latest outcome, in entry order.
std::string prometheusText(const std::map<int, EntryOutcome>& latest);

// Where the passes' machine-readable results go as they happen: JSON Lines to standard output and the
// metrics file, shared by the scanning threads.
class MachineOutput {
public:
    // `json` null for text output; `metricsFile` empty for none.
    MachineOutput(std::FILE* json, std::string metricsFile, const Clock& clock, Console& console)
        : json_(json), metricsFile_(std::move(metricsFile)), clock_(clock), console_(console) {}

    bool wanted() const noexcept { return json_ != nullptr || !metricsFile_.empty(); }

    // A pass of `outcome.entry` has ended, with the outcome it gives.
    void passEnded(const EntryOutcome& outcome);

    // The run is over: entries whose final outcome was not reported by a pass are written now, and
    // the metrics file a last time.
    void runEnded(const std::vector<EntryOutcome>& outcomes);

private:
    void writeJsonLocked(const EntryOutcome& outcome, DateTime at);
    void writeMetricsLocked();

    std::FILE* json_;
    std::string metricsFile_;
    const Clock& clock_;
    Console& console_;
    std::mutex mutex_;
    std::map<int, EntryOutcome> latest_;
    std::map<int, std::string> lastWritten_;  // the last JSON text of each entry, less its time
};

}  // namespace vigilog::cli
