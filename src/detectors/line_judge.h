#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/clock.h"
#include "platform/datetime.h"

namespace vigilog {

// What a scan asks of the detectors, read afresh for every line (the operator may change it mid-pass).
struct DetectorSettings {
    bool allDays = false;       // Scan all days: no line is judged by its age
    bool criticalOnly = false;  // Critical errors only: no error text is counted
    int16_t orchDelayMinutes = 40;
    int16_t replDelayMinutes = 22;
    int16_t fourDigitYear = 1;  // the layout of the Orchestrator stamps
    bool operator==(const DetectorSettings&) const = default;
};

// The line step's one clock reading, for the detector of the same line, which need not pay for a second
// (bench/detectors_bench gives a reading's cost). Without one (a line judged outside a step, or after a
// wait) the clock is read, and only by a detector that judges an age.
struct LineClock {
    const Clock& clock;
    const DateTime* reading = nullptr;
    DateTime now() const { return reading != nullptr ? *reading : clock.now(); }
};

// What the detectors keep from one line to the next to spare work; it changes no verdict.
struct DetectorMemo {
    CurrentDay today;
    DateMemo entryDate;
    // The last Orchestrator stamp read, and its verdict at one clock reading and limit: a busy log
    // repeats a stamp for thousands of lines, and reading and judging it again is a good part of the
    // detector's cost (bench/detectors_bench gives it with and without the memo).
    struct StampMemo {
        static constexpr size_t kBytes = 19;  // both layouts' fields lie in the first 19 bytes
        bool read = false, judged = false;
        char bytes[kBytes] = {};
        int16_t fourDigitYear = 0;
        DateTime date = 0;
        int secondsOfDay = 0;
        DateTime judgedAt_ = 0;
        int16_t limit = 0;
        bool tooOld = false;
        // `line` is longer than kBytes.
        bool holds(std::string_view line, int16_t fourDigit) const noexcept {
            if (!read || fourDigit != fourDigitYear) return false;
            // In three loads a side rather than a call to compare bytes.
            uint64_t a[2], b[2];
            uint32_t c, d;
            std::memcpy(a, line.data(), 16);
            std::memcpy(b, bytes, 16);
            std::memcpy(&c, line.data() + kBytes - 4, 4);
            std::memcpy(&d, bytes + kBytes - 4, 4);
            return a[0] == b[0] && a[1] == b[1] && c == d;
        }
        void keep(std::string_view line, int16_t fourDigit, DateTime entryDate, int entrySeconds) noexcept {
            std::memcpy(bytes, line.data(), kBytes);
            read = true;
            judged = false;
            fourDigitYear = fourDigit;
            date = entryDate;
            secondsOfDay = entrySeconds;
        }
        bool judgedAt(DateTime now, int16_t limitMinutes) const noexcept {
            return judged && now == judgedAt_ && limitMinutes == limit;
        }
        void judge(DateTime now, int16_t limitMinutes, bool old) noexcept {
            judged = true;
            judgedAt_ = now;
            limit = limitMinutes;
            tooOld = old;
        }
    } stamp;
};

// A dated line judged by its age against its limit.
struct AgeVerdict {
    DateTime date = 0;
    int secondsOfDay = 0;
    int limitMinutes = 0;
    bool tooOld = false;
};

// The verdict on one log line, for the scan to apply: the detectors change nothing themselves.
struct Verdict {
    int16_t code = 0;               // 1 a known error text, 3 a line that is not an entry, 0 otherwise
    std::optional<AgeVerdict> age;  // the line's age was judged: nTimedOut follows it
    bool countError = false;        // one more error found
    bool showFresh = false;         // the error box turns light green: a dated line within its limit
    bool showLine = false;          // the error box shows the line
    bool becomesLine1 = false;      // the line is kept as the history's newest
};

// A line that cannot be judged throws JudgingFailure or Failure, and nothing of its verdict applies.
using Detector = Verdict (*)(std::string_view sString, const LineClock& clock, const DetectorSettings& settings,
                             DetectorMemo& memo);

Verdict judgeOrchLine(std::string_view sString, const LineClock& clock, const DetectorSettings& settings,
                      DetectorMemo& memo);
Verdict judgeReplLine(std::string_view sString, const LineClock& clock, const DetectorSettings& settings,
                      DetectorMemo& memo);
Verdict judgeSqlSvrLine(std::string_view sString, const LineClock& clock, const DetectorSettings& settings,
                        DetectorMemo& memo);

}  // namespace vigilog
