#include <string_view>

#include "detectors/line_age.h"
#include "detectors/line_judge.h"
#include "platform/datetime.h"

namespace vigilog {

int16_t judgeReplLine(LineJudge& judge, std::string_view sString) {
    auto& state = judge.state;
    if (sString.size() <= 20) return 3;
    if (sString[1] < '0' || sString[1] > '9') return 3;

    // The stamp ends one character after the M of its AM or PM, looked for at positions 18 to 22;
    // the last M found there wins.
    std::string_view stamp;
    for (size_t p = 18; p <= 22 && p <= sString.size(); ++p) {
        if (sString[p - 1] == 'M') stamp = sString.substr(1, p);
    }

    // A stamp that does not convert says nothing about the server's age: the line is passed over.
    const auto entry = parseRegionalDateTime(stamp);
    if (!entry) return 0;
    judge.memo.noteDated(datePart(*entry), secondsOfDay(*entry), state.nReplDelay);
    judge.memo.ageJudged = true;
    state.nTimedOut = isEntryTooOld(datePart(*entry), secondsOfDay(*entry), state.nReplDelay,
                                    judge.memo.today.at(judge.memo.now(judge.host.clock())))
                          ? 1
                          : 0;
    return 0;
}

}  // namespace vigilog
