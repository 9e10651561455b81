/*
 * Checks the verdicts of judgeReplLine on single replication log lines against a clock each test
 * sets itself. Every case goes through expectCase, which compares the code and the timed-out mark,
 * so a test sets the clock, and where needed the limit, before calling it. The cases fix where a
 * stamp is looked for, when its age reaches the limit, and which century a two-digit year belongs
 * to.
 */
#include <string>

#include "detectors/detector_fixture.h"

namespace vigilog::testing {
namespace {

// The worked example: the M of AM on position 21, two blanks, then the message (60 characters in all).
constexpr const char* kExample = " 01/15/99 09:05:12 AM  Replication of table ORDERS complete.";

struct ReplCase {
    const char* what;
    const char* line;
    int16_t code;
    int16_t timedOut;
};

// The clock and the settings keep their values between calls. expectCase leaves both check boxes
// set, but does not touch replDelayMinutes, so a limit set by a test holds for all four
// combinations.
class ReplicatorDetector : public DetectorTest {
protected:
    // Judges the line under every setting of the two check boxes: they must make no difference, and
    // the verdict must count nothing and leave the window alone.
    void expectCase(const ReplCase& c) {
        for (bool allDays : {false, true}) {
            for (bool criticalOnly : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + " all days=" + std::to_string(allDays) +
                             " critical only=" + std::to_string(criticalOnly) + ": \"" + c.line + '"');
                settings.allDays = allDays;
                settings.criticalOnly = criticalOnly;
                const Verdict v = judge(&judgeReplLine, c.line);
                EXPECT_EQ(v.code, c.code);
                EXPECT_EQ(timedOut(v), c.timedOut);
                EXPECT_FALSE(v.countError);
                EXPECT_FALSE(v.showFresh);
                EXPECT_FALSE(v.showLine);
                EXPECT_FALSE(v.becomesLine1);
            }
        }
    }
};

// Nothing here sets replDelayMinutes: the 22 minutes come from the fixture's starting settings,
// and the edges below move if those change.
TEST_F(ReplicatorDetector, WorkedExampleIsFreshForTwentyTwoMinutes) {
    ASSERT_EQ(std::string(kExample).size(), 60u);
    clock.set(1999, 1, 15, 9, 5, 12);
    expectCase({"same second", kExample, 0, 0});
    // 9:27:11 less 9:05:12 is 21:59, still fresh; one second later the age equals the limit and
    // already counts as timed out.
    clock.set(1999, 1, 15, 9, 27, 11);
    expectCase({"21 min 59 s", kExample, 0, 0});
    clock.set(1999, 1, 15, 9, 27, 12);
    expectCase({"22 min", kExample, 0, 1});
    // The time of day is the same as in the stamp, so only the date can make this line old.
    clock.set(1999, 1, 16, 9, 5, 12);
    expectCase({"the next day", kExample, 0, 1});
}

// Judged on 5 January 1999 at 21:30:00, limit 22 minutes.
TEST_F(ReplicatorDetector, FindsTheStampByTheCapitalMAndJudgesItsAge) {
    clock.set(1999, 1, 5, 21, 30, 0);
    // Rows with U expect neither 0 nor 1: no age is judged, though the code can still be 0. Ages
    // are taken from 21:30:00, so 09:08:00 PM is exactly 22 minutes old. A stamp ahead of the
    // clock is held to the same limit, and one from a later day is judged by its time of day:
    // 09:40 PM is 10 minutes away and fresh.
    const int16_t U = kUntouched;
    const ReplCase cases[] = {
        {"20 characters", " 1/5/99 9:25:00 PM  ", 3, U},
        {"second character a letter", " x/5/99 9:25:00 PM  message", 3, U},
        {"second character a blank", "  1/5/99 9:25:00 PM message", 3, U},
        {"first character is not read", "x1/5/99 9:25:00 PM message", 0, 0},
        {"M on position 18", " 1/5/99 9:25:00 PM message text", 0, 0},
        {"M on 18, line ends at 21", " 1/5/99 9:25:00 PM  x", 0, 0},
        {"M on position 21", " 01/05/99 09:25:00 PM  message text", 0, 0},
        {"M on 18, another M on 20", " 1/5/99 9:25:00 PM Message text", 0, U},
        {"M on 18, another M on 22", " 1/5/99 9:25:00 PM abM message", 0, U},
        {"M on 18, the next char not blank", " 1/5/99 9:25:00 PMx message", 0, U},
        {"24-hour clock", " 01/05/99 21:25:00   message text", 0, U},
        {"lower-case designator", " 01/05/99 09:25:00 pm  message text", 0, U},
        {"hour over 12", " 01/05/99 21:25:00 PM message text", 0, U},
        {"impossible date", " 02/30/99 09:25:00 PM  message text", 0, U},
        {"21 min 59 s", " 01/05/99 09:08:01 PM  message text", 0, 0},
        {"22 min", " 01/05/99 09:08:00 PM  message text", 0, 1},
        {"yesterday, same time", " 01/04/99 09:30:00 PM  message text", 0, 1},
        {"yesterday, close to midnight", " 01/04/99 11:59:59 PM  message text", 0, 1},
        {"clock ahead, 21 min 59 s", " 01/05/99 09:51:59 PM  message text", 0, 0},
        {"clock ahead, 22 min", " 01/05/99 09:52:00 PM  message text", 0, 1},
        {"a later day, close time", " 01/09/99 09:40:00 PM  message text", 0, 0},
        {"a later day, far time", " 01/09/99 08:40:00 AM  message text", 0, 1},
        {"four-digit year", " 1/5/1999 9:25:00 PM message", 0, 0},
        {"error words change nothing", " 01/05/99 09:25:00 PM  Failed to connect", 0, 0},
    };
    for (const auto& c : cases) expectCase(c);
}

// The age is exactly 10 minutes in both calls, so only the changed limit can turn the result from
// 1 to 0.
TEST_F(ReplicatorDetector, TheLimitIsReadAtEveryCall) {
    clock.set(1999, 1, 15, 9, 15, 12);
    settings.replDelayMinutes = 10;
    expectCase({"10 minutes, limit 10", kExample, 0, 1});
    settings.replDelayMinutes = 11;
    expectCase({"10 minutes, limit 11", kExample, 0, 0});
}

TEST_F(ReplicatorDetector, TwoDigitYearsBefore30AreOfThe2000s) {
    // Read as 1929, the stamp would fall on an earlier day and be timed out; as 2029 it is 10
    // minutes old.
    clock.set(2029, 6, 1, 10, 0, 0);
    expectCase({"year 29", " 6/1/29 9:50:00 AM message", 0, 0});
    clock.set(1930, 6, 1, 10, 0, 0);
    expectCase({"year 30", " 6/1/30 9:50:00 AM message", 0, 0});
}

}  // namespace
}  // namespace vigilog::testing
