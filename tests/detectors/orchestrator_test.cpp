/*
 * Feeds single log lines to judgeOrchLine and checks the code, age, error count and colour flag of
 * the verdict. Most tests set the clock and then pass rows to expectCase, which assigns the two
 * scan switches from the row, judges the line and compares. The year layout and the minute limit
 * stay as the fixture or the test left them, so they must be set before the call. Lines judged
 * through the fixture in one test share its memo.
 */
#include <string>

#include "detectors/detector_fixture.h"
#include "model/form_controls.h"

namespace vigilog::testing {
namespace {

constexpr int kWhite = palette::kWhite;
constexpr int kGreen = palette::kLightGreen;

// In these rows code 1 goes with a counted error, 3 with a line passed over before its age is
// judged, and 0 with a judged line that counts nothing. A timedOut of kUntouched means the verdict
// holds no age, unlike 0, an age within the limit.
struct OrchCase {
    const char* what;
    const char* line;
    int16_t check4;  // Scan all days
    int16_t check5;  // Critical errors only
    int16_t code;
    int16_t timedOut;
    double errorsAdded;
    int backColor;
};

class OrchestratorDetector : public DetectorTest {
protected:
    void expectCase(const OrchCase& c) {
        SCOPED_TRACE(std::string(c.what) + ": \"" + c.line + '"');
        settings.allDays = c.check4 != 0;
        settings.criticalOnly = c.check5 != 0;
        const Verdict v = judge(&judgeOrchLine, c.line);
        EXPECT_EQ(v.code, c.code);
        EXPECT_EQ(timedOut(v), c.timedOut);
        // countError is a flag, so a line that has SQL Error at its start and Failed to at
        // character 20 still adds only 1.
        EXPECT_EQ(v.countError ? 1.0 : 0.0, c.errorsAdded);
        EXPECT_EQ(v.showFresh ? kGreen : kWhite, c.backColor);
        EXPECT_FALSE(v.showLine) << "the scan shows every line before it is judged";
        EXPECT_FALSE(v.becomesLine1);
    }
};

// Judged on 22 December 2026 at 14:30:00, four-digit layout, limit 40 minutes.
TEST_F(OrchestratorDetector, JudgesTodaysLinesByLengthStampAgeAndErrorText) {
    clock.set(2026, 12, 22, 14, 30, 0);
    const int16_t U = kUntouched;
    // Day and time of day are judged apart. An earlier day is too old whatever its time; otherwise
    // the distance between the times of day decides, in either direction. At 14:30:00, both
    // 13:50:01 and 15:09:59 are 39 minutes 59 seconds away and fresh, while 13:50:00 and 15:10:00
    // reach 40 and are too old. Fields out of range carry: 11/52 is the 30 days of November plus
    // 22, so 12/22, and 13:89:30 is 14:29:30.
    const OrchCase cases[] = {
        {"20 characters", "12/22/2026 14:29:00F", 0, 0, 3, U, 0, kWhite},
        {"21 characters are judged", "12/22/2026 14:29:00FX", 0, 0, 0, 0, 0, kGreen},
        {"fresh with a text", "12/22/2026 14:29:00Failed to open the queue", 0, 0, 1, 0, 1, kGreen},
        {"fresh without a text", "12/22/2026 14:29:00Queue opened", 0, 0, 0, 0, 0, kGreen},
        {"39 min 59 s is fresh", "12/22/2026 13:50:01Failed to open the queue", 0, 0, 1, 0, 1, kGreen},
        {"40 min is too old", "12/22/2026 13:50:00Failed to open the queue", 0, 0, 0, 1, 0, kWhite},
        {"an earlier day is too old", "12/21/2026 14:29:00Failed to open the queue", 0, 0, 0, 1, 0, kWhite},
        {"clock ahead, 39 min 59 s", "12/22/2026 15:09:59Failed to open the queue", 0, 0, 1, 0, 1, kGreen},
        {"clock ahead, 40 min", "12/22/2026 15:10:00Failed to open the queue", 0, 0, 0, 1, 0, kWhite},
        {"a later day, close time", "12/23/2026 14:00:00Failed to open the queue", 0, 0, 1, 0, 1, kGreen},
        {"a later day, far time", "12/23/2027 13:00:00Failed to open the queue", 0, 0, 0, 1, 0, kWhite},
        {"month 0 carries back", "00/22/2027 14:29:00Failed to open the queue", 0, 0, 1, 0, 1, kGreen},
        {"day 52 carries on", "11/52/2026 14:29:00Failed to open the queue", 0, 0, 1, 0, 1, kGreen},
        {"day 0 is the day before", "12/00/2026 14:29:00Failed to open the queue", 0, 0, 0, 1, 0, kWhite},
        {"89 minutes carry", "12/22/2026 13:89:30Failed to open the queue", 0, 0, 1, 0, 1, kGreen},
        {"hour 24 drops the day", "12/22/2026 24:00:00Failed to open the queue", 0, 0, 0, 1, 0, kWhite},
        {"seconds past 59 carry", "12/22/2026 13:49:99Failed to open the queue", 0, 0, 1, 0, 1, kGreen},
        {"blanks in a field skipped", "12/22/2 26 14:29:00Failed to open the queue", 0, 0, 0, 1, 0, kWhite},
        {"a field of no number is 0", "12/22/2026 xx:29:00Failed to open the queue", 0, 0, 0, 1, 0, kWhite},
        {"text stops the number", "12/22/2026 14:2x:00Failed to open the queue", 0, 0, 1, 0, 1, kGreen},
        {"four-digit year 0026", "12/22/0026 14:29:00Failed to open the queue", 0, 0, 0, 1, 0, kWhite},
        {"separator at position 20", "12/22/2026 14:29:00 Failed to open the queue", 0, 0, 0, 0, 0, kGreen},
        {"lower case", "12/22/2026 14:29:00failed to open the queue", 0, 0, 0, 0, 0, kGreen},
        {"text ending the line", "12/22/2026 14:29:00Failed to", 0, 0, 0, 0, 0, kGreen},
        {"text one short of the end", "12/22/2026 14:29:00Failed to.", 0, 0, 1, 0, 1, kGreen},
        {"no stamp in today-only", "   continued from the line before", 0, 0, 3, U, 0, kWhite},
        {"SQL Error in today-only", ".  SQL Error 2601 duplicate key row", 0, 0, 3, U, 0, kWhite},
        {"blank line", "                                    ", 0, 0, 3, U, 0, kWhite},
        {"critical-only, fresh", "12/22/2026 14:29:00Failed to open the queue", 0, 1, 0, 0, 0, kGreen},
        {"critical-only, too old", "12/22/2026 13:00:00Failed to open the queue", 0, 1, 0, 1, 0, kWhite},
        {"critical-only, all days", ".  SQL Error 2601 duplicate key row", 1, 1, 0, U, 0, kWhite},
        {"critical, all days, old", "12/21/2026 14:29:00Failed to open the queue", 1, 1, 0, U, 0, kWhite},
        {"all days, too old stamp", "12/21/2026 14:29:00Failed to open the queue", 1, 0, 1, U, 1, kWhite},
        {"all days, SQL Error", ".  SQL Error 2601 duplicate key row", 1, 0, 1, U, 1, kWhite},
        {"all days, no stamp", "                   Could not reach the host", 1, 0, 1, U, 1, kWhite},
        {"all days, 20 characters", ".  SQL Error        ", 1, 0, 3, U, 0, kWhite},
        {"all days, SQL Error later", "x.  SQL Error 2601 duplicate key row", 1, 0, 0, U, 0, kWhite},
        {"several texts count once", ".  SQL Error 2601 xFailed to insert", 1, 0, 1, U, 1, kWhite},
    };
    for (const auto& c : cases) expectCase(c);
}

// Of the four lines built for each text, only the one with the text at character 20 and more
// behind it counts an error. The others have the same readable stamp, so they expect code 0, not
// 3.
TEST_F(OrchestratorDetector, FindsEachErrorTextAtTheStartOfTheMessagePart) {
    clock.set(2026, 12, 22, 14, 30, 0);
    const char* const texts[] = {"Failed to",
                                 "Could not",
                                 "Action Note could not",
                                 "Attempt to insert invalid",
                                 "Cannot process",
                                 "The Action DateTime must come"};
    for (const char* text : texts) {
        // With all days on no age is judged, so the same lines expect an untouched age and white.
        for (int16_t allDays : {0, 1}) {
            const std::string found = std::string("12/22/2026 14:29:00") + text + " (details)";
            const std::string shifted = std::string("12/22/2026 14:29:00 ") + text + " (details)";
            // The last character of the line is not searched: "Failed to" fills characters 20 to
            // 28 of a 28-character line here, so it is not found.
            const std::string clipped = std::string("12/22/2026 14:29:00") + text;
            const std::string lower = std::string("12/22/2026 14:29:00x") + text + " (details)";
            // The cast is needed because the conditional is an int, which a braced initializer
            // will not narrow to int16_t at run time. The row keeps only the c_str pointer, so the
            // string must outlive the call.
            expectCase({"found", found.c_str(), allDays, 0, 1, int16_t(allDays ? kUntouched : 0), 1,
                        allDays ? kWhite : kGreen});
            expectCase({"leading blank", shifted.c_str(), allDays, 0, 0, int16_t(allDays ? kUntouched : 0), 0,
                        allDays ? kWhite : kGreen});
            expectCase({"clipped by the last character", clipped.c_str(), allDays, 0, 0,
                        int16_t(allDays ? kUntouched : 0), 0, allDays ? kWhite : kGreen});
            expectCase({"not at the start", lower.c_str(), allDays, 0, 0, int16_t(allDays ? kUntouched : 0), 0,
                        allDays ? kWhite : kGreen});
        }
    }
}

TEST_F(OrchestratorDetector, NumericTestCoversMonthDayAndTheYearsFirstTwoDigits) {
    clock.set(2027, 1, 5, 14, 30, 0);
    const int16_t U = kUntouched;
    // A field passes with digits and blanks if it has at least one digit; a sign, a letter, a
    // point or blanks alone give code 3 and no age. The year can pass and still be misread: 20x7
    // passes on its 20, the number stops at the x, and the line is too old instead of passed over.
    const OrchCase cases[] = {
        {"two digits", "01/05/2027 14:29:00Failed to open", 0, 0, 1, 0, 1, kGreen},
        {"digit then blank", "1 /5 /2027 14:29:00Failed to open", 0, 0, 1, 0, 1, kGreen},
        {"blank then digit", " 1/ 5/2027 14:29:00Failed to open", 0, 0, 1, 0, 1, kGreen},
        {"year digit then blank", "01/05/2 27 14:29:00Failed to open", 0, 0, 0, 1, 0, kWhite},  // year 227
        {"month of blanks", "  /05/2027 14:29:00Failed to open", 0, 0, 3, U, 0, kWhite},
        {"month with a letter", "0a/05/2027 14:29:00Failed to open", 0, 0, 3, U, 0, kWhite},
        {"signed month", "+1/05/2027 14:29:00Failed to open", 0, 0, 3, U, 0, kWhite},
        {"negative day", "01/-5/2027 14:29:00Failed to open", 0, 0, 3, U, 0, kWhite},
        {"decimal day", "01/5./2027 14:29:00Failed to open", 0, 0, 3, U, 0, kWhite},
        {"year of blanks", "01/05/  27 14:29:00Failed to open", 0, 0, 3, U, 0, kWhite},
        {"year with a point", "01/05/.2027 14:29:00Failed to open", 0, 0, 3, U, 0, kWhite},
        {"year's 3rd digit untested", "01/05/20x7 14:29:00Failed to open", 0, 0, 0, 1, 0, kWhite},  // year 20
    };
    for (const auto& c : cases) expectCase(c);
}

TEST_F(OrchestratorDetector, TwoDigitLayoutMatchesTheWorkedExample) {
    settings.fourDigitYear = 0;
    // The stamp ends at character 17 and two blanks fill 18 and 19, so the message starts at
    // character 20 as in the four-digit layout.
    const char* const line = "01/19/99 14:05:33  Failed to open the queue";
    // 14:05:33 plus the limit of 40 minutes is 14:45:33, so one second before that the line is
    // still fresh.
    clock.set(1999, 1, 19, 14, 45, 32);
    expectCase({"last fresh second", line, 0, 0, 1, 0, 1, kGreen});
    clock.set(1999, 1, 19, 14, 45, 33);
    expectCase({"first old second", line, 0, 0, 0, 1, 0, kWhite});
    // The time of day is equal to the stamp's, so the earlier day alone makes the line too old.
    clock.set(1999, 1, 20, 14, 5, 33);
    expectCase({"next day", line, 0, 0, 0, 1, 0, kWhite});
    expectCase({"all days", line, 1, 0, 1, kUntouched, 1, kWhite});
    // Years 0..99 are of the 1900s in either layout.
    clock.set(1900, 3, 1, 8, 0, 0);
    expectCase({"year 00", "03/01/00 07:59:00  Could not start", 0, 0, 1, 0, 1, kGreen});
}

TEST_F(OrchestratorDetector, TwoDigitLineReadInTheFourDigitLayoutIsOfTheYear991) {
    // This layout takes the year from characters 7 to 10, here "99 1": the blank is skipped and
    // the 1 is the first digit of the hour.
    settings.fourDigitYear = 1;
    // Only 27 seconds after the stamp's time of day, so it is the misread year that makes the line
    // too old.
    clock.set(1999, 1, 19, 14, 6, 0);
    expectCase({"year 991", "01/19/99 14:05:33  Failed to open the queue", 0, 0, 0, 1, 0, kWhite});
}

TEST_F(OrchestratorDetector, FourDigitLineReadInTheTwoDigitLayoutTakesItsYearFromTheCentury) {
    // "20" is read as the year 1920: older than any today.
    settings.fourDigitYear = 0;
    clock.set(2026, 12, 22, 14, 30, 0);
    expectCase({"year 1920", "12/22/2026 14:29:00Failed to open the queue", 0, 0, 0, 1, 0, kWhite});
}

TEST_F(OrchestratorDetector, YesterdayJustBeforeMidnightIsTooOldJustAfterIt) {
    // Only two minutes have passed, but the calendar day is compared before any distance in
    // minutes matters.
    clock.set(2026, 12, 23, 0, 1, 0);
    expectCase({"23:59:00 at 00:01:00", "12/22/2026 23:59:00Failed to open the queue", 0, 0, 0, 1, 0, kWhite});
}

TEST_F(OrchestratorDetector, TheLimitIsReadAtEveryCall) {
    clock.set(2026, 12, 22, 14, 30, 0);
    const char* const line = "12/22/2026 14:20:00Failed to open the queue";
    // An age must be below the limit to be fresh, so 10 minutes is too old at 10 and fresh at 11.
    settings.orchDelayMinutes = 10;
    expectCase({"10 minutes, limit 10", line, 0, 0, 0, 1, 0, kWhite});
    settings.orchDelayMinutes = 11;
    expectCase({"10 minutes, limit 11", line, 0, 0, 1, 0, 1, kGreen});
}

TEST_F(OrchestratorDetector, ReadsTheClockOnlyWhenItJudgesAnAge) {
    // A clock that cannot be read makes every read visible.
    class ThrowingClock final : public Clock {
    public:
        DateTime now() const override { throw std::logic_error("clock read"); }
        double monotonicSeconds() const override { return 0; }
    } noClock;
    // The fixture's judge would pass its own clock, so this calls the detector directly. It
    // captures settings by reference, so the changes to allDays below reach the later calls.
    auto judgeUnclocked = [&](const char* line) { return judgeOrchLine(line, LineClock{noClock}, settings, memo); };
    EXPECT_EQ(judgeUnclocked("12/22/2026 14:29").code, 3);
    EXPECT_EQ(judgeUnclocked("   continued from the line before").code, 3);
    settings.allDays = true;
    EXPECT_EQ(judgeUnclocked("12/22/2026 14:29:00Failed to open the queue").code, 1);
    settings.allDays = false;
    // The same line does need an age once all days is off. The exception shows that the calls
    // above succeeded because they did not read the clock.
    EXPECT_THROW(judgeUnclocked("12/22/2026 14:29:00Failed to open the queue"), std::logic_error);
    // The line step's own reading serves without asking the clock.
    const DateTime reading = *dateSerial(2026, 12, 22) + timeSerial(14, 30, 0);
    const Verdict v =
        judgeOrchLine("12/22/2026 14:29:00Failed to open the queue", LineClock{noClock, &reading}, settings, memo);
    EXPECT_EQ(v.code, 1);
    EXPECT_EQ(timedOut(v), 0);
}

TEST_F(OrchestratorDetector, RepeatedStampIsJudgedAgainWhenTheClockTheLimitOrTheLayoutChanges) {
    // One line judged again and again, as a busy log repeats its stamp: each step changes one thing the
    // verdict depends on.
    const std::string line = "12/22/2026 14:29:00Failed to open the queue";
    // Each step passes the same memo, so nothing kept from an earlier verdict may outlast a change
    // in its inputs. The stamp is 1 minute old at 14:30 and 61 minutes old at 15:30, over the
    // limit of 40 but under 90.
    const struct {
        const char* what;
        int hour, minute;
        int16_t limit, fourDigitYear;
        int16_t code, timedOut;
    } steps[] = {
        {"fresh", 14, 30, 40, 1, 1, 0},
        {"the same again", 14, 30, 40, 1, 1, 0},
        {"an hour later", 15, 30, 40, 1, 0, 1},
        {"a longer limit", 15, 30, 90, 1, 1, 0},
        // Read with a two-digit year the stamp is of 1920, a day long past.
        {"the other layout", 15, 30, 90, 0, 0, 1},
    };
    for (const auto& k : steps) {
        SCOPED_TRACE(k.what);
        clock.set(2026, 12, 22, k.hour, k.minute, 0);
        settings.orchDelayMinutes = k.limit;
        settings.fourDigitYear = k.fourDigitYear;
        const Verdict v = judge(&judgeOrchLine, line);
        EXPECT_EQ(v.code, k.code);
        EXPECT_EQ(timedOut(v), k.timedOut);
    }
}

TEST_F(OrchestratorDetector, DateOutsideTheSupportedYearsFailsThatLine) {
    clock.set(2026, 12, 22, 14, 30, 0);
    // In the second line month 99 carries eight years and leaves month 3, so the date falls in the
    // year 10007.
    const char* const lines[] = {
        "12/99/9999 14:29:00Failed to open the queue",  // carried into the year 10000
        "99/01/9999 14:29:00Failed to open the queue",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        try {
            judge(&judgeOrchLine, line);
            // Reached only when judge returns normally. It does not end the test, so the other
            // line is still tried.
            ADD_FAILURE() << "no failure";
        } catch (const JudgingFailure& f) {  // a failure of this one line
            EXPECT_EQ(f.kind(), FailureKind::InvalidDate);
            EXPECT_FALSE(f.description().empty());
        }
    }
}

}  // namespace
}  // namespace vigilog::testing
