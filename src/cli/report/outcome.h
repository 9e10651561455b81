#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/host.h"
#include "platform/threshold_range.h"

namespace vigilog::cli {

// The monitoring-plugin states. Exit statuses 0 to 3 in this order.
enum class Status { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

// The worse of two: CRITICAL, then UNKNOWN, then WARNING, then OK.
Status worse(Status a, Status b) noexcept;
int exitStatus(Status s) noexcept;
const char* statusName(Status s) noexcept;  // "OK", "WARNING", "CRITICAL", "UNKNOWN"

// A log line that carried a known error text.
struct MatchedLine {
    uint64_t number = 0;
    std::string text;  // at most the first MatchedLine::kKept bytes
    static constexpr size_t kKept = 4096;
};

// The last pass that ran to its end, as the host saw it.
struct PassSummary {
    PassReport report;
    std::string statusText;                  // what StatusDisp said when the pass ended
    double seconds = 0;                      // reading and judging the log: from the pass header to its end
    int failures = 0;                        // lines passed over because they could not be judged
    std::vector<MatchedLine> matched;        // the first matched lines, as many as the host was asked to keep
    std::optional<MatchedLine> lastMatched;  // the last one, kept whatever the number asked for
    DateTime endedAt = 0;                    // the clock's local time when the pass ended
};

// What a run knows no pass of it read: bytes it can count, and rotations it could not follow at all
// (whose size after the stored position nobody knows).
struct Losses {
    uint64_t unreadBytes = 0;
    uint64_t unfollowedRotations = 0;
    Losses& operator+=(const Losses& o) noexcept {
        unreadBytes += o.unreadBytes;
        unfollowedRotations += o.unfollowedRotations;
        return *this;
    }
};

// What became of one entry.
struct EntryOutcome {
    int entry = 0;     // 1..40, or 41 on for a log beyond the forty
    std::string name;  // that log's NAME; empty for the forty
    std::string server;
    Status status = Status::Unknown;
    std::string text;  // the window's status text, or what went wrong
    std::optional<PassSummary> lastPass;
    bool interrupted = false;           // a stop came before the entry's pass had ended
    std::string type, log, resultFile;  // as the configuration gives them
    Losses losses;                      // of the run, or scanning continuously of its last pass
    std::optional<Range> warning = std::nullopt, critical = std::nullopt;  // the entry's own, from the drop-ins
};

// OK, WARNING or CRITICAL from what a pass found: a timeout outweighs error texts.
Status statusOf(const PassSummary& pass) noexcept;

}  // namespace vigilog::cli
