#include "platform/datetime.h"

#include <cmath>
#include <cstdint>

#include "platform/failure.h"

namespace vigilog {

// Serials run on one straight line: a value before 30 December 1899 is negative and its fraction still
// counts forward from that day's midnight (-0.75 is 29 December 1899, 6:00). So a date plus a time is
// always the sum of the two, for every supported year, and the whole part is the floor of the value.

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Days from 1 March of year 0 (proleptic Gregorian) to 30 December 1899.
constexpr int64_t kEpochFromEra0 = 693899;
constexpr int kMinYear = 100;
constexpr int kMaxYear = 9999;

constexpr int64_t floorDiv(int64_t a, int64_t b) noexcept { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
constexpr int64_t floorMod(int64_t a, int64_t b) noexcept { return a - floorDiv(a, b) * b; }

// Days since 30 December 1899 of a valid Gregorian date (month 1..12).
constexpr int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) noexcept {
    y -= m <= 2;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t mp = (m + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - kEpochFromEra0;
}

struct Ymd {
    int64_t year;
    int month;
    int day;
};

Ymd civilFromDays(int64_t serialDays) noexcept {
    const int64_t z = serialDays + kEpochFromEra0;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2), month, day};
}

// Month carried into the year, day carried through the months.
int64_t carriedDays(int64_t year, int64_t month, int64_t day) noexcept {
    year += floorDiv(month - 1, 12);
    month = floorMod(month - 1, 12) + 1;
    return daysFromCivil(year, month, 1) + day - 1;
}

// The value in whole seconds since the epoch, rounded to the nearest second. Values far outside the
// supported years are clamped: they have no calendar of their own to show.
int64_t totalSeconds(DateTime value) noexcept {
    constexpr double kLimit = 4.0e6 * kSecondsPerDay;  // beyond year 9999 either way
    double seconds = value * kSecondsPerDay;
    if (!(seconds > -kLimit)) seconds = -kLimit;  // NaN lands here too
    if (seconds > kLimit) seconds = kLimit;
    // llround without the library call (it runs for every clock reading): both steps are exact here.
    const auto whole = static_cast<int64_t>(seconds);
    const double rest = seconds - static_cast<double>(whole);
    return whole + (rest >= 0.5) - (rest <= -0.5);
}

bool isLeap(int64_t y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int64_t year, int month) noexcept {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Reads 1 or 2 digits (min..max of them) at `pos`; advances `pos`.
bool readDigits(std::string_view text, size_t& pos, int minCount, int maxCount, int& value) noexcept {
    int count = 0;
    value = 0;
    while (pos < text.size() && count < maxCount && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++count;
    }
    return count >= minCount;
}

bool expect(std::string_view text, size_t& pos, char c) noexcept {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

void appendNumber(std::string& out, int value, int width) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < width; ++i) out.push_back('0');
    while (n > 0) out.push_back(digits[--n]);
}

// An ordinary date of the supported years, without carry-over: the dates of every stamped log line.
// Unsigned arithmetic on years after 0 needs no floor corrections.
int64_t plainDays(unsigned year, unsigned month, unsigned day) noexcept {
    static constexpr unsigned kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const unsigned y = year - 1;
    const unsigned leapDay = month > 2 && isLeap(year) ? 1 : 0;
    const unsigned fromYear1 = y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[month - 1] + leapDay + day - 1;
    constexpr int64_t kEpochFromYear1 = 693593;  // 1 January of the year 1 to 30 December 1899
    return static_cast<int64_t>(fromYear1) - kEpochFromYear1;
}

}  // namespace

std::optional<DateTime> dateSerial(int year, int month, int day) noexcept {
    if (year >= kMinYear && year <= kMaxYear && month >= 1 && month <= 12 && day >= 1 && day <= 28) {
        return static_cast<DateTime>(plainDays(year, month, day));
    }
    constexpr int64_t kFirstDay = daysFromCivil(kMinYear, 1, 1);
    constexpr int64_t kLastDay = daysFromCivil(kMaxYear, 12, 31);
    const int64_t days = carriedDays(year, month, day);
    if (days < kFirstDay || days > kLastDay) return std::nullopt;
    return static_cast<DateTime>(days);
}

DateTime dateSerialOrThrow(int year, int month, int day) {
    const auto date = dateSerial(year, month, day);
    if (!date) throw Failure(FailureKind::InvalidDate, "Date outside the years 100 to 9999");
    return *date;
}

DateTime timeSerial(int hours, int minutes, int seconds) noexcept {
    const int64_t total = int64_t{hours} * 3600 + int64_t{minutes} * 60 + seconds;
    return static_cast<double>(total) / kSecondsPerDay;
}

CivilDateTime civilFromDateTime(DateTime value) noexcept {
    const int64_t total = totalSeconds(value);
    const Ymd date = civilFromDays(floorDiv(total, kSecondsPerDay));
    const int64_t secs = floorMod(total, kSecondsPerDay);
    return {static_cast<int>(date.year),
            date.month,
            date.day,
            static_cast<int>(secs / 3600),
            static_cast<int>(secs / 60 % 60),
            static_cast<int>(secs % 60)};
}

DateTime dateTimeFromCivil(const CivilDateTime& c) noexcept {
    return static_cast<double>(carriedDays(c.year, c.month, c.day)) + timeSerial(c.hour, c.minute, c.second);
}

double datePart(DateTime value) noexcept { return static_cast<double>(floorDiv(totalSeconds(value), kSecondsPerDay)); }

int secondsOfDay(DateTime value) noexcept { return static_cast<int>(floorMod(totalSeconds(value), kSecondsPerDay)); }

DateAndTimeOfDay splitDateTime(DateTime value) noexcept {
    const int64_t total = totalSeconds(value);
    return {static_cast<double>(floorDiv(total, kSecondsPerDay)), static_cast<int>(floorMod(total, kSecondsPerDay))};
}

int hourOf(DateTime value) noexcept { return secondsOfDay(value) / 3600; }

std::string generalDate(DateTime value) {
    const CivilDateTime c = civilFromDateTime(value);
    const bool hasDate = datePart(value) != 0;
    const bool hasTime = c.hour != 0 || c.minute != 0 || c.second != 0;
    std::string text;
    if (hasDate) {
        appendNumber(text, c.month, 1);
        text.push_back('/');
        appendNumber(text, c.day, 1);
        text.push_back('/');
        appendNumber(text, c.year, 4);
    }
    if (hasTime || !hasDate) {
        if (hasDate) text.push_back(' ');
        const int hour12 = c.hour % 12 == 0 ? 12 : c.hour % 12;
        appendNumber(text, hour12, 1);
        text.push_back(':');
        appendNumber(text, c.minute, 2);
        text.push_back(':');
        appendNumber(text, c.second, 2);
        text.append(c.hour < 12 ? " AM" : " PM");
    }
    return text;
}

std::optional<DateTime> parseRegionalDateTime(std::string_view text) noexcept {
    size_t pos = 0;
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, pos, 1, 2, month) || !expect(text, pos, '/')) return std::nullopt;
    if (!readDigits(text, pos, 1, 2, day) || !expect(text, pos, '/')) return std::nullopt;
    const size_t yearStart = pos;
    if (!readDigits(text, pos, 2, 4, year)) return std::nullopt;
    const size_t yearDigits = pos - yearStart;
    if (yearDigits == 2) {
        year += year <= 29 ? 2000 : 1900;
    } else if (yearDigits != 4) {
        return std::nullopt;
    }
    if (!expect(text, pos, ' ')) return std::nullopt;
    if (!readDigits(text, pos, 1, 2, hour) || !expect(text, pos, ':')) return std::nullopt;
    if (!readDigits(text, pos, 2, 2, minute) || !expect(text, pos, ':')) return std::nullopt;
    if (!readDigits(text, pos, 2, 2, second) || !expect(text, pos, ' ')) return std::nullopt;
    if (pos + 2 > text.size() || (text[pos] != 'A' && text[pos] != 'P') || text[pos + 1] != 'M') {
        return std::nullopt;
    }
    const bool pm = text[pos] == 'P';
    pos += 2;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos != text.size()) return std::nullopt;

    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    if (year < kMinYear || hour > 12 || minute > 59 || second > 59) return std::nullopt;
    const int hour24 = hour % 12 + (pm ? 12 : 0);
    return static_cast<DateTime>(daysFromCivil(year, month, day)) + timeSerial(hour24, minute, second);
}

}  // namespace vigilog
