/*
 * Pins down the arithmetic of dates kept as a double, whole days in the integer part and the time
 * of day in the fraction, together with its text forms. dateSerial and timeSerial build values,
 * carrying parts that are out of range, and civilFromDateTime, datePart and secondsOfDay take them
 * apart again. The later tests build their expected values with dateSerial and timeSerial, so a
 * fault in those two shows first in their own tables. Parsing is the strict side: it carries
 * nothing and gives no value for text that does not fit.
 */
#include "platform/datetime.h"

#include <gtest/gtest.h>

#include "platform/failure.h"

namespace vigilog {
namespace {

struct DateCase {
    int year, month, day;
    double expected;
};

TEST(DateSerial, CountsDaysFromTheLastDaysOf1899) {
    // Day 0 is 30 December 1899, so 1 January 1900 is 2 and earlier dates are negative. The year
    // 2000 has a 29 February, 36585, which puts 1 March at 36586. The years 100 and 9999 mark the
    // two ends of the range.
    const DateCase cases[] = {
        {1899, 12, 30, 0},     {1899, 12, 31, 1},    {1900, 1, 1, 2},        {1899, 12, 29, -1},
        {1899, 1, 1, -363},    {1999, 1, 15, 36175}, {2000, 2, 29, 36585},   {2000, 3, 1, 36586},
        {2026, 12, 22, 46378}, {100, 1, 1, -657434}, {1024, 5, 17, -319814}, {9999, 12, 31, 2958465},
    };
    for (const auto& c : cases) {
        const auto serial = dateSerial(c.year, c.month, c.day);
        // ASSERT rather than EXPECT, because the next line dereferences the optional, which is
        // undefined when it is empty.
        ASSERT_TRUE(serial) << c.year << '-' << c.month << '-' << c.day;
        EXPECT_EQ(*serial, c.expected) << c.year << '-' << c.month << '-' << c.day;
    }
}

TEST(DateSerial, CarriesMonthsAndDaysOver) {
    struct Carry {
        int year, month, day;
        int toYear, toMonth, toDay;
    };
    // The month is carried into the year first, and the day is then counted from the first of that
    // month. For 1999, 0, 0, month 0 is December 1998 and day 0 is the day before its first, 30
    // November. 29 February 1900 turns into 1 March, since 1900 is not a leap year.
    const Carry cases[] = {
        {1999, 13, 1, 2000, 1, 1},    {1999, 0, 1, 1998, 12, 1}, {1999, -1, 1, 1998, 11, 1},
        {1999, -12, 1, 1997, 12, 1},  {1999, 25, 1, 2001, 1, 1}, {1999, 3, 0, 1999, 2, 28},
        {2000, 3, 0, 2000, 2, 29},    {1999, 1, 32, 1999, 2, 1}, {1999, 1, -1, 1998, 12, 30},
        {1999, 12, 32, 2000, 1, 1},   {1999, 2, 29, 1999, 3, 1}, {1999, 0, 0, 1998, 11, 30},
        {2000, 1, 366, 2000, 12, 31}, {1999, 4, 31, 1999, 5, 1}, {1900, 2, 29, 1900, 3, 1},
    };
    for (const auto& c : cases) {
        const auto serial = dateSerial(c.year, c.month, c.day);
        ASSERT_TRUE(serial) << c.year << '-' << c.month << '-' << c.day;
        EXPECT_EQ(*serial, *dateSerial(c.toYear, c.toMonth, c.toDay)) << c.year << '-' << c.month << '-' << c.day;
    }
}

// The range applies to the date after carrying, not to the arguments: 100, 1, 0 falls back to 31
// December 99 and is refused, although its year is in range.
TEST(DateSerial, RefusesDatesCarriedOutsideTheYears100To9999) {
    EXPECT_FALSE(dateSerial(99, 12, 31));
    EXPECT_FALSE(dateSerial(0, 1, 1));
    EXPECT_FALSE(dateSerial(-5, 1, 1));
    EXPECT_FALSE(dateSerial(10000, 1, 1));
    EXPECT_FALSE(dateSerial(9999, 12, 32));
    EXPECT_FALSE(dateSerial(100, 1, 0));
    EXPECT_FALSE(dateSerial(9999, 13, 1));
    EXPECT_TRUE(dateSerial(99, 13, 1));  // carried into the year 100
    // Month 0 of the year 10000 is December 9999, which is still inside.
    EXPECT_TRUE(dateSerial(10000, 0, 1));
}

TEST(DateSerialOrThrow, ThrowsAnInvalidDateFailure) {
    EXPECT_EQ(dateSerialOrThrow(1999, 1, 15), 36175);
    try {
        // Where dateSerial returns an empty optional, this form throws.
        dateSerialOrThrow(99, 1, 1);
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), FailureKind::InvalidDate);
        EXPECT_FALSE(f.description().empty());
    }
}

TEST(DateSerial, EveryDayOfTheSupportedYearsRoundTripsThroughItsParts) {
    const double first = *dateSerial(100, 1, 1);
    const double last = *dateSerial(9999, 12, 31);
    CivilDateTime previous = civilFromDateTime(first);
    EXPECT_EQ(previous.year, 100);
    // Whole numbers of this size are exact in a double, so counting up by one hits every day, the
    // last included, without drift.
    for (double serial = first + 1; serial <= last; ++serial) {
        const CivilDateTime c = civilFromDateTime(serial);
        // Each day must follow the one before as the next day, the first of the next month or 1
        // January. These checks do not look at how long a month is; the round trip through
        // dateSerial ties each date to its serial. ASSERT stops at the first bad day instead of
        // reporting millions.
        const bool nextDay = c.year == previous.year && c.month == previous.month && c.day == previous.day + 1;
        const bool nextMonth = c.year == previous.year && c.month == previous.month + 1 && c.day == 1;
        const bool nextYear = c.year == previous.year + 1 && c.month == 1 && c.day == 1 && previous.month == 12;
        ASSERT_TRUE(nextDay || nextMonth || nextYear) << serial;
        ASSERT_EQ(*dateSerial(c.year, c.month, c.day), serial);
        previous = c;
    }
    EXPECT_EQ(previous.year, 9999);
    EXPECT_EQ(previous.month, 12);
    EXPECT_EQ(previous.day, 31);
}

TEST(TimeSerial, CarriesSecondsMinutesAndHoursOver) {
    struct TimeCase {
        int h, m, s;
        int expectedSeconds;  // of the day
        double expectedDays;  // whole days carried
    };
    // All three parts are summed in seconds and split into days and a remainder. 99:99:99 is
    // 356400 + 5940 + 99 = 362439 seconds, that is 4 days and 16839 seconds. A negative sum rounds
    // down, so minus one minute is day -1 at 86340 seconds, not day 0 with a negative time.
    const TimeCase cases[] = {
        {0, 0, 0, 0, 0},      {14, 5, 33, 50733, 0}, {0, 61, 0, 3660, 0},    {0, 0, 61, 61, 0},
        {23, 59, 60, 0, 1},   {25, 0, 0, 3600, 1},   {0, -1, 0, 86340, -1},  {-1, 0, 0, 82800, -1},
        {1, -30, 0, 1800, 0}, {48, 0, 1, 1, 2},      {99, 99, 99, 16839, 4},
    };
    for (const auto& c : cases) {
        const DateTime t = timeSerial(c.h, c.m, c.s);
        EXPECT_EQ(secondsOfDay(t), c.expectedSeconds) << c.h << ':' << c.m << ':' << c.s;
        // Works from the three parts directly and must wrap the same way as the route through a
        // day fraction.
        EXPECT_EQ(timeOfDaySeconds(c.h, c.m, c.s), c.expectedSeconds) << c.h << ':' << c.m << ':' << c.s;
        EXPECT_EQ(datePart(t), c.expectedDays) << c.h << ':' << c.m << ':' << c.s;
    }
}

TEST(DateTimeParts, RoundToTheNearestSecond) {
    const double day = *dateSerial(2026, 12, 22);
    // One second as a fraction of a day, which a double cannot hold exactly; that is why the parts
    // are rounded to the nearest second and not cut off.
    const double second = 1.0 / 86400;
    EXPECT_EQ(secondsOfDay(day + 10 * second + 0.4 * second), 10);
    EXPECT_EQ(secondsOfDay(day + 10 * second + 0.6 * second), 11);
    // Half a second before midnight belongs to the next day, in both parts.
    const DateTime almostMidnight = day + 1 - 0.4 * second;
    EXPECT_EQ(secondsOfDay(almostMidnight), 0);
    EXPECT_EQ(datePart(almostMidnight), day + 1);
    // Both halves must come from the same rounding. A date taken from the raw value and seconds
    // from the rounded one would give midnight of the wrong day, 24 hours early.
    const DateAndTimeOfDay split = splitDateTime(almostMidnight);
    EXPECT_EQ(split.date, day + 1);
    EXPECT_EQ(split.seconds, 0);
    EXPECT_EQ(hourOf(day + timeSerial(14, 59, 59)), 14);
    EXPECT_EQ(hourOf(day + timeSerial(0, 0, 1)), 0);
}

TEST(DateTimeParts, DatesBefore1900KeepTheirTimeCountingForward) {
    // The time is added even to a negative date: -1 + 0.25 = -0.75. The date is therefore the
    // value rounded down, -1, and the time is the 0.25 above it, 21600 seconds; cutting towards
    // zero would give day 0.
    const DateTime value = *dateSerial(1899, 12, 29) + timeSerial(6, 0, 0);
    EXPECT_DOUBLE_EQ(value, -0.75);
    EXPECT_EQ(datePart(value), -1);
    EXPECT_EQ(secondsOfDay(value), 6 * 3600);
    const CivilDateTime c = civilFromDateTime(*dateSerial(1024, 5, 17) + timeSerial(23, 1, 2));
    EXPECT_EQ(c.year, 1024);
    EXPECT_EQ(c.month, 5);
    EXPECT_EQ(c.day, 17);
    EXPECT_EQ(c.hour, 23);
    EXPECT_EQ(c.minute, 1);
    EXPECT_EQ(c.second, 2);
}

TEST(DateTimeFromCivil, IsTheSumOfDateAndTimeWithCarryOver) {
    EXPECT_EQ(dateTimeFromCivil({2026, 12, 22, 14, 56, 1}), *dateSerial(2026, 12, 22) + timeSerial(14, 56, 1));
    // Month 13 is January 2000, day 0 steps back to 31 December 1999, and 24 hours lead on to 1
    // January 2000.
    EXPECT_EQ(dateTimeFromCivil({1999, 13, 0, 24, 0, 0}), *dateSerial(2000, 1, 1));
    const CivilDateTime back = civilFromDateTime(dateTimeFromCivil({2000, 2, 29, 12, 0, 0}));
    EXPECT_EQ(back.month, 2);
    EXPECT_EQ(back.day, 29);
    EXPECT_EQ(back.hour, 12);
}

TEST(GeneralDate, ShowsShortDateAndLongTimeLeavingOutAZeroPart) {
    struct GeneralCase {
        DateTime value;
        const char* text;
    };
    const double day = *dateSerial(2026, 12, 22);
    // Midnight drops the time and day 0 drops the date; when both are zero the time is shown, so
    // the text is never empty. The year is padded to four digits, month, day and hour are not
    // padded. A tenth of a second before midnight is rounded first and shows as the next date
    // alone.
    const GeneralCase cases[] = {
        {day + timeSerial(14, 56, 1), "12/22/2026 2:56:01 PM"},
        {day, "12/22/2026"},
        {day + timeSerial(0, 0, 1), "12/22/2026 12:00:01 AM"},
        {day + timeSerial(12, 0, 0), "12/22/2026 12:00:00 PM"},
        {day + timeSerial(11, 59, 59), "12/22/2026 11:59:59 AM"},
        {day + timeSerial(23, 5, 9), "12/22/2026 11:05:09 PM"},
        {*dateSerial(1999, 1, 5) + timeSerial(9, 5, 12), "1/5/1999 9:05:12 AM"},
        {*dateSerial(100, 3, 1), "3/1/0100"},
        {*dateSerial(1899, 12, 29) + timeSerial(6, 0, 0), "12/29/1899 6:00:00 AM"},
        {timeSerial(14, 56, 1), "2:56:01 PM"},
        {0, "12:00:00 AM"},
        {day + 1 - 0.1 / 86400, "12/23/2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(generalDate(c.value), c.text) << c.value;
}

TEST(ParseRegionalDateTime, ReadsMonthFirstDatesWithTwelveHourTimes) {
    struct ParseCase {
        const char* text;
        int year, month, day, hour, minute, second;
    };
    // Two-digit years up to 29 fall in the 2000s and those from 30 in the 1900s; four digits are
    // taken as written. 12 AM is hour 0 and 12 PM is hour 12, while 0:30 AM is accepted as well.
    // Spaces after the designator are ignored.
    const ParseCase cases[] = {
        {"01/15/99 09:05:12 AM ", 1999, 1, 15, 9, 5, 12}, {"1/5/99 9:05:12 AM", 1999, 1, 5, 9, 5, 12},
        {"1/5/99 9:05:12 PM", 1999, 1, 5, 21, 5, 12},     {"12/31/2026 11:59:59 PM   ", 2026, 12, 31, 23, 59, 59},
        {"2/29/2000 12:00:00 AM", 2000, 2, 29, 0, 0, 0},  {"2/29/2000 12:00:00 PM", 2000, 2, 29, 12, 0, 0},
        {"2/29/2000 0:30:00 AM", 2000, 2, 29, 0, 30, 0},  {"7/4/00 1:00:00 PM", 2000, 7, 4, 13, 0, 0},
        {"7/4/29 1:00:00 PM", 2029, 7, 4, 13, 0, 0},      {"7/4/30 1:00:00 PM", 1930, 7, 4, 13, 0, 0},
        {"7/4/0100 1:00:00 PM", 100, 7, 4, 13, 0, 0},     {"7/4/9999 1:00:00 PM", 9999, 7, 4, 13, 0, 0},
    };
    for (const auto& c : cases) {
        const auto value = parseRegionalDateTime(c.text);
        ASSERT_TRUE(value) << '"' << c.text << '"';
        EXPECT_EQ(*value, *dateSerial(c.year, c.month, c.day) + timeSerial(c.hour, c.minute, c.second))
            << '"' << c.text << '"';
    }
}

TEST(ParseRegionalDateTime, RefusesEverythingElse) {
    // Many entries differ in one place from "01/15/99 09:05:12 AM", which is accepted, so each
    // guards a single rule: one space between the parts, two digits for minutes and seconds, two
    // or four for the year, capital AM or PM. Days are not carried here: 4/31 is refused, although
    // dateSerial would turn it into 1 May.
    const char* const cases[] = {
        "",
        " ",
        "01/15/99",
        "01/15/99 09:05:12",
        "01/15/99 09:05:12 ",
        "01/15/99 21:05:12",     // 24-hour clock
        "01/15/99 13:05:12 PM",  // hour over 12
        "01/15/99 09:05:12 am",  // lower-case designator
        "01/15/99 09:05:12 pm",
        "01/15/99 09:05:12 XM",
        "01/15/99 09:05:12 A",
        "01/15/99 09:05:12 AMx",
        "01/15/99 09:05:12 AM M",
        "01/15/99 09:05:12 AM\t",
        "01/15/99 09:05:12  AM",
        "01/15/99  09:05:12 AM",
        " 01/15/99 09:05:12 AM",
        "01/15/99 09:05 AM",  // no seconds
        "01/15/99 09:5:12 AM",
        "01/15/99 09:05:1 AM",
        "01/15/99 09:60:12 AM",
        "01/15/99 09:05:60 AM",
        "001/15/99 09:05:12 AM",
        "01/015/99 09:05:12 AM",
        "01/15/999 09:05:12 AM",
        "01/15/9 09:05:12 AM",
        "01/15/19999 09:05:12 AM",
        "01/15/0099 09:05:12 AM",  // year 99 is outside the supported years
        "13/15/99 09:05:12 AM",    // month 13
        "0/15/99 09:05:12 AM",
        "4/31/99 09:05:12 AM",  // 31 April
        "2/29/1999 09:05:12 AM",
        "2/29/1900 09:05:12 AM",
        "1/0/99 09:05:12 AM",
        "15/01/99 09:05:12 AM",  // day first
        "1-15-99 09:05:12 AM",
        "01/15/99 009:05:12 AM",
        "01/15/99 9:05:12 AM 5",
        "01/15/99 09:05:12 AM 1M",  // a stamp that ran into the message
    };
    for (const char* text : cases) EXPECT_FALSE(parseRegionalDateTime(text)) << '"' << text << '"';
}

}  // namespace
}  // namespace vigilog
