#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cli/report/console.h"
#include "cli/report/outcome.h"
#include "config/config_file.h"
#include "platform/clock.h"

namespace vigilog::cli {

// Bytes as UTF-8: valid sequences as they are, every other byte as its Latin-1 character, as the
// window shows it, so nothing is dropped or replaced.
std::string latin1Fallback(std::string_view bytes);

// One entry's outcome as one JSON object on one line (no line end). `at` is the scan's local time.
std::string jsonLine(const EntryOutcome& outcome, DateTime at);
// One entry of the configuration for --list.
std::string jsonEntryLine(int number, const config::Entry& entry);
// A failure before any entry was scanned.
std::string jsonProblemLine(const std::string& problem);

// The Prometheus text exposition of every entry's latest outcome, in entry order.
std::string prometheusText(const std::map<int, EntryOutcome>& latest);

// Where the passes' machine-readable results go as they happen: JSON Lines to standard output and the
// metrics file, shared by the scanning threads.
class MachineOutput {
public:
    // `json` null for text output; `metricsFile` empty for none. `closed` is called once standard
    // output can no longer be written, since a scan whose reader has gone would go on for nobody.
    // `continuous` names each failed metrics write on the console; a single run reports the last one in
    // its summary.
    MachineOutput(std::FILE* json, std::string metricsFile, const Clock& clock, Console& console,
                  std::function<void()> closed, bool continuous)
        : json_(json),
          metricsFile_(std::move(metricsFile)),
          clock_(clock),
          console_(console),
          closed_(std::move(closed)),
          continuous_(continuous) {}

    bool wanted() const noexcept { return json_ != nullptr || !metricsFile_.empty(); }

    // An entry the run will scan: in the metrics file from its first write on, as not up until a pass
    // of it completes. An entry already reported keeps what it has.
    void expect(const EntryOutcome& placeholder);

    // A pass of `outcome.entry` has ended, with the outcome it gives: in the metrics file at once, and
    // scanning continuously on standard output too.
    void passEnded(const EntryOutcome& outcome);

    // A pass of `outcome.entry` failed: UNKNOWN, with the reason as its text.
    void passFailed(const EntryOutcome& outcome);

    // The run is over: entries whose final outcome was not reported by a pass are written now, and
    // the metrics file a last time.
    void runEnded(const std::vector<EntryOutcome>& outcomes);

    // "cannot write the metrics file FILE: REASON" when the latest write of it failed, else empty.
    std::string metricsProblem() const;

    // Whether a write to standard output failed (the reader went away, or the disk is full).
    bool outputFailed() const;

    // Called, under the output's lock, when a metrics write or a write to standard output fails: the
    // positions that output accounts for must not be committed.
    void whenOutputLost(std::function<void()> lost) { lost_ = std::move(lost); }

private:
    void writeJsonLocked(const EntryOutcome& outcome, DateTime at);
    // `entry`: whose pass ended, -1 at the run's end.
    void writeMetricsLocked(int entry);

    std::FILE* json_;
    std::string metricsFile_;
    const Clock& clock_;
    Console& console_;
    std::function<void()> closed_;
    bool continuous_;
    mutable std::mutex mutex_;
    std::map<int, EntryOutcome> latest_;
    std::map<int, std::string> lastWritten_;  // the last JSON text of each entry, less its time
    std::string metricsProblem_;
    int namedBy_ = 0;  // the entry whose pass last named a failed metrics write on the console
    bool outputFailed_ = false;
    std::function<void()> lost_;
};

}  // namespace vigilog::cli
