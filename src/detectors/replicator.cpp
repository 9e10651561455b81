#include <string_view>

#include "detectors/line_age.h"
#include "detectors/line_judge.h"
#include "platform/datetime.h"

namespace vigilog {

Verdict judgeReplLine(std::string_view sString, const LineClock& clock, const DetectorSettings& settings,
                      DetectorMemo& memo) {
    Verdict v;
    if (sString.size() <= 20 || sString[1] < '0' || sString[1] > '9') {
        v.code = 3;
        return v;
    }

    // The stamp ends one character after the M of its AM or PM, looked for at positions 18 to 22;
    // the last M found there wins.
    std::string_view stamp;
    for (size_t p = 18; p <= 22 && p <= sString.size(); ++p) {
        if (sString[p - 1] == 'M') stamp = sString.substr(1, p);
    }

    // A stamp that does not convert says nothing about the server's age: the line is passed over.
    const auto entry = parseRegionalDateTime(stamp);
    if (!entry) return v;
    const DateTime date = datePart(*entry);
    const int seconds = secondsOfDay(*entry);
    const int limit = settings.replDelayMinutes;
    v.age = AgeVerdict{date, seconds, limit, isEntryTooOld(date, seconds, limit, memo.today.at(clock.now()))};
    return v;
}

}  // namespace vigilog
