#include <string_view>

#include "detectors/line_age.h"
#include "detectors/line_judge.h"
#include "platform/datetime.h"
#include "platform/failure.h"
#include "platform/numbers.h"

namespace vigilog {

namespace {

// The texts searched for, each with whether it opens the whole line rather than the message part.
struct ErrorText {
    std::string_view text;
    bool wholeLine;
};
constexpr ErrorText kErrorTexts[] = {
    {"Failed to", false},
    {"Could not", false},
    {".  SQL Error", true},
    {"Action Note could not", false},
    {"Attempt to insert invalid", false},
    {"Cannot process", false},
    {"The Action DateTime must come", false},
};

// Where the stamp's fields stand (0-based) in the two layouts.
struct StampLayout {
    size_t year, yearLength, hour, minute, second;
};
constexpr StampLayout kTwoDigitYear{6, 2, 9, 12, 15};
constexpr StampLayout kFourDigitYear{6, 4, 11, 14, 17};

int16_t readField(std::string_view line, size_t pos, size_t length) {
    return fieldToInt16OrThrow(line.substr(pos, length));
}

struct Stamp {
    DateTime date;
    int secondsOfDay;
};

// The entry's date and time of day, month and day already read by the numeric test. A field too big
// for its number or a date outside the supported years is a failure of this one line.
Stamp readStamp(std::string_view line, const StampLayout& at, int month, int day, DateMemo& dates) {
    try {
        int year = readField(line, at.year, at.yearLength);
        const int hour = readField(line, at.hour, 2);
        const int minute = readField(line, at.minute, 2);
        const int second = readField(line, at.second, 2);
        if (year >= 0 && year <= 99) year += 1900;  // a negative year fails as a date
        return {dates.get(year, month, day), timeOfDaySeconds(hour, minute, second)};
    } catch (const Failure& failure) {
        throw JudgingFailure(failure);
    }
}

}  // namespace

Verdict judgeOrchLine(std::string_view sString, const LineClock& clock, const DetectorSettings& settings,
                      DetectorMemo& memo) {
    Verdict v;
    if (sString.size() <= 20) {
        v.code = 3;
        return v;
    }
    // From position 20, one character short of the line's end.
    const std::string_view message = sString.substr(19, sString.size() - 20);

    if (!settings.allDays) {
        auto& stamp = memo.stamp;
        const int16_t layout = settings.fourDigitYear;
        if (!stamp.holds(sString, layout)) {
            int month = 0, day = 0, yearHead = 0;
            if (!isNumericField(sString.substr(0, 2), month) || !isNumericField(sString.substr(3, 2), day) ||
                !isNumericField(sString.substr(6, 2), yearHead)) {
                v.code = 3;
                return v;
            }
            const Stamp entry =
                readStamp(sString, layout != 0 ? kFourDigitYear : kTwoDigitYear, month, day, memo.entryDate);
            stamp.keep(sString, layout, entry.date, entry.secondsOfDay);
        }
        const int16_t limit = settings.orchDelayMinutes;
        const DateTime now = clock.now();
        if (!stamp.judgedAt(now, limit))
            stamp.judge(now, limit, isEntryTooOld(stamp.date, stamp.secondsOfDay, limit, memo.today.at(now)));
        v.age = AgeVerdict{stamp.date, stamp.secondsOfDay, limit, stamp.tooOld};
        if (stamp.tooOld) return v;
        v.showFresh = true;
    }

    if (settings.criticalOnly) return v;

    bool found = false;
    for (const ErrorText& e : kErrorTexts) {
        const std::string_view compared = e.wholeLine ? sString : message;
        // The first letter settles most lines without a call to compare the rest.
        found |= !compared.empty() && compared[0] == e.text[0] && compared.starts_with(e.text);
    }
    if (!found) return v;
    v.code = 1;
    v.countError = true;
    return v;
}

}  // namespace vigilog
