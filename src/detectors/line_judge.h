#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "model/form_controls.h"
#include "model/host.h"
#include "model/scanner_state.h"
#include "platform/datetime.h"

namespace vigilog {

// What the detectors keep from one line to the next to spare work; it changes no verdict.
struct JudgingMemo {
    // The line step's one clock reading, taken after its yield, for the detector of the same line: a
    // second reading a line cost 4 ns of 110. Dropped where the step may have waited since (a block
    // read from the system, a dialog), so a line is judged against a clock that lags by microseconds.
    bool lineNowValid = false;
    DateTime lineNow = 0;
    DateTime now(const Clock& clock) const { return lineNowValid ? lineNow : clock.now(); }
    CurrentDay today;
    DateMemo entryDate;
    // The last Orchestrator stamp read, and its verdict at one clock reading and limit: a busy log
    // repeats a stamp for thousands of lines, and reading and judging it again cost 20 ns of a 110 ns
    // line step.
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
    // The last dated line of the pass and the limit it was judged by, for the host's report.
    bool newestSeen = false;
    DateTime newestDate = 0;
    int newestSecondsOfDay = 0;
    int newestLimit = 0;
    void noteDated(DateTime date, int secondsOfDay, int limit) noexcept {
        newestSeen = true;
        newestDate = date;
        newestSecondsOfDay = secondsOfDay;
        newestLimit = limit;
    }
    bool ageJudged = false;  // the detector has just judged a line's age (nTimedOut)
};

// The part of the form a detector may see and change.
struct LineJudge {
    ScannerState& state;
    FormControls& controls;
    Host& host;
    JudgingMemo& memo;
};

// The verdict on one log line: 1 a known error text, 3 a line that is not an entry, 0 otherwise.
// A line that cannot be judged throws JudgingFailure or Failure.
using Detector = int16_t (*)(LineJudge& judge, std::string_view sString);

int16_t judgeOrchLine(LineJudge& judge, std::string_view sString);
int16_t judgeReplLine(LineJudge& judge, std::string_view sString);
int16_t judgeSqlSvrLine(LineJudge& judge, std::string_view sString);

}  // namespace vigilog
