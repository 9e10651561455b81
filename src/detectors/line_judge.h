#pragma once

#include <cstdint>
#include <string_view>

#include "model/form_controls.h"
#include "model/host.h"
#include "model/scanner_state.h"
#include "platform/datetime.h"

namespace vigilog {

// What the detectors keep from one line to the next to spare work; it changes no verdict.
struct JudgingMemo {
    CurrentDay today;
    DateMemo entryDate;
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
