#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vigilog {

// Date-time values: days since 30 December 1899; the whole part is the date, the fraction the time of day.
// Before that day the value is negative and still runs forward: its date is the floor of the value and
// its fraction the time since that date's midnight, so a date plus a time is always their sum.
using DateTime = double;

struct CivilDateTime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// A date from year, month and day with carry-over (month 13 is January of the next year, day 0 the last
// day of the month before). Years 0..99 are taken as given (callers map two-digit years themselves).
// Nothing when the date carried over lies outside the years 100 to 9999.
std::optional<DateTime> dateSerial(int year, int month, int day) noexcept;

// As dateSerial, but out of range throws Failure(InvalidDate, ...).
DateTime dateSerialOrThrow(int year, int month, int day);

// A time from hours, minutes and seconds with carry-over (61 minutes are 1 hour 1 minute). Whole days
// carried over stay in the result (25:00:00 is 1 day and 1 hour); negative values carry backwards.
DateTime timeSerial(int hours, int minutes, int seconds) noexcept;

// The time of day in whole seconds (0..86399) of timeSerial(hours, minutes, seconds): carry-over as
// there, whole days dropped. Exact integer arithmetic.
inline int timeOfDaySeconds(int hours, int minutes, int seconds) noexcept {
    const long long total = hours * 3600LL + minutes * 60LL + seconds;
    const long long rest = total % 86400;
    return static_cast<int>(rest < 0 ? rest + 86400 : rest);
}

// datePart and secondsOfDay of one value in one step.
struct DateAndTimeOfDay {
    double date;
    int seconds;
};
DateAndTimeOfDay splitDateTime(DateTime value) noexcept;

// The parts of a date-time, rounded to the nearest second.
CivilDateTime civilFromDateTime(DateTime value) noexcept;
DateTime dateTimeFromCivil(const CivilDateTime& c) noexcept;

// Whole days (the date) and the time of day in whole seconds (0..86399) of a date-time.
double datePart(DateTime value) noexcept;
int secondsOfDay(DateTime value) noexcept;
int hourOf(DateTime value) noexcept;

// The general date format of our regional settings: short date M/d/yyyy, a blank, long time h:mm:ss AM/PM
// ("12/22/2026 2:56:01 PM"). A time of exactly midnight shows the date alone; a date of 0 the time alone.
std::string generalDate(DateTime value);

// The regional conversion of a date-time text, month first: M/d/yy or M/d/yyyy, a blank, h:mm:ss
// (hour 0..12), a blank, AM or PM, then any trailing blanks. yy is 20yy for 00..29 and 19yy for 30..99.
// Nothing for anything else, an impossible date or an hour over 12 included.
std::optional<DateTime> parseRegionalDateTime(std::string_view text) noexcept;

// The clock's reading split into date and time of day, kept from one line to the next: lines follow
// each other far faster than the clock's seconds, so the split is made once a second, not once a line
// (bench/step_costs_bench times both).
class CurrentDay {
public:
    const DateAndTimeOfDay& at(DateTime now) noexcept {
        if (now != now_) {
            now_ = now;
            split_ = splitDateTime(now);
        }
        return split_;
    }

private:
    DateTime now_ = -1e300;
    DateAndTimeOfDay split_{};
};

// A dateSerialOrThrow that remembers its last answer: the lines of a log mostly share one date, and the
// compare is cheaper than the serial (bench/step_costs_bench times both).
class DateMemo {
public:
    DateTime get(int year, int month, int day) {
        if (year != year_ || month != month_ || day != day_) {
            date_ = dateSerialOrThrow(year, month, day);
            year_ = year;
            month_ = month;
            day_ = day;
        }
        return date_;
    }

private:
    int year_ = -1, month_ = -1, day_ = -1;
    DateTime date_ = 0;
};

}  // namespace vigilog
