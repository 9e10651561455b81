/*
 * Checks the form's clock functions and its wait against a scripted host with a fake clock, so
 * that a wait of nine hours takes no such time in the test. A wait calls back into the host to
 * service events and rests between those calls. The tests hook that callback to record times,
 * start a second wait or make the clock jump. Durations are taken from the monotonic clock, while
 * the hour and date tests set the calendar time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/frm1.h"
#include "support/scripted_host.h"

namespace vigilog::testing {
namespace {

class ClockWaitTest : public ::testing::Test {
protected:
    // Declared before frm, which is constructed with it.
    ScriptedHost host;
    Frm1 frm{host, "unused.cfg"};

    double mono() const { return host.fakeClock.monotonicSeconds(); }
};

TEST_F(ClockWaitTest, ExpireComparesTheHourOfTheDayWithItsArgument) {
    // The answer is 1 when the hour has reached the argument: 20:59:59 against 21 gives 0,
    // 21:00:00 gives 1. Only the current day counts, so midnight against 21 is 0 again. Nothing is
    // range-checked: 24 is never reached, and a negative argument always is.
    const struct {
        int hour, minute, second;
        int16_t nHours;
        int16_t expected;
    } cases[] = {
        {20, 59, 59, 21, 0}, {21, 0, 0, 21, 1},   {23, 59, 59, 21, 1}, {0, 0, 0, 21, 0},     {0, 0, 0, 0, 1},
        {0, 0, 0, -5, 1},    {23, 59, 59, 24, 0}, {23, 59, 59, 23, 1}, {12, 0, 0, 32767, 0}, {0, 0, 0, -32768, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.hour << ":" << c.minute << ":" << c.second << " vs " << c.nHours);
        host.fakeClock.set(2026, 12, 22, c.hour, c.minute, c.second);
        EXPECT_EQ(frm.nExpire(c.nHours), c.expected);
    }
}

TEST_F(ClockWaitTest, DateAndTimeOfDayAreTheTwoPartsOfNow) {
    host.fakeClock.set(2026, 12, 22, 14, 30, 15);
    EXPECT_DOUBLE_EQ(frm.dGetDate(), *dateSerial(2026, 12, 22));
    EXPECT_DOUBLE_EQ(frm.tGetTime(), timeSerial(14, 30, 15));
    EXPECT_DOUBLE_EQ(frm.dGetDate() + frm.tGetTime(), host.fakeClock.now());
}

TEST_F(ClockWaitTest, WaitOfZeroOrLessReturnsWithoutYieldingOrResting) {
    for (const int16_t seconds : {int16_t{0}, int16_t{-5}, int16_t{-32768}}) {
        const double start = mono();
        frm.wait(seconds);
        // The counters are not reset between the cases, so they must stay at 0 through all three.
        EXPECT_EQ(host.yields, 0);
        EXPECT_EQ(host.restedSeconds, 0);
        EXPECT_EQ(mono(), start);
    }
}

TEST_F(ClockWaitTest, WaitReturnsAfterItsSecondsServicingEventsAtLeastEveryFiftyMilliseconds) {
    std::vector<double> yieldTimes;
    int clicks = 0;
    host.onYield = [&](int) {
        yieldTimes.push_back(mono());
        ++clicks;  // an operator action serviced from inside the wait
    };
    const double start = mono();
    frm.wait(1);
    const double took = mono() - start;
    EXPECT_GE(took, 1.0);
    // The wait may run over its end by one short step, but by no more than 21 ms.
    EXPECT_LT(took, 1.021);
    // Gaps of at most 50 ms need about 20 yields to cover one second.
    ASSERT_GE(yieldTimes.size(), 20u);
    EXPECT_EQ(clicks, static_cast<int>(yieldTimes.size()));
    double previous = start;
    double longestGap = 0;
    for (const double t : yieldTimes) {
        longestGap = std::max(longestGap, t - previous);
        previous = t;
    }
    // The stretch from the last yield to the return counts as a gap too, just as the one from the
    // start to the first yield does.
    longestGap = std::max(longestGap, mono() - previous);
    EXPECT_LE(longestGap, 0.05);
    EXPECT_GT(host.restedSeconds, 0.9) << "the processor rests between yields instead of spinning";
}

TEST_F(ClockWaitTest, LongWaitAcrossMidnightEndsAfterItsSeconds) {
    // 32760 seconds are 9 hours and 6 minutes. From 10:00 the wait ends at 19:06 on the same day,
    // from 23:00 at 08:06 on the next, where an end kept as a time of day would go wrong.
    for (const int hour : {10, 23}) {
        SCOPED_TRACE(hour);
        host.fakeClock.set(2026, 12, 22, hour, 0, 0);
        const double start = mono();
        frm.wait(32760);  // the re-scan wait of 546 minutes
        EXPECT_NEAR(mono() - start, 32760.0, 0.021);
    }
}

TEST_F(ClockWaitTest, WaitInsideAWaitLetsTheOuterEndAtItsOwnFixedEnd) {
    const struct {
        int16_t outer, inner;
        double expected;
    } cases[] = {
        {1, 5, 5.0},    // the outer end passed during the inner wait: it returns at once
        {10, 2, 10.0},  // the inner wait does not move the outer end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inner);
        bool nested = false;
        host.onYield = [&](int) {
            // The inner wait yields through this same callback, so without the flag it would start
            // another wait at each yield, without end.
            if (nested) return;
            nested = true;
            frm.wait(c.inner);
        };
        const double start = mono();
        frm.wait(c.outer);
        // In the second case a result near 12 would mean that the inner wait had been added to the
        // outer one.
        EXPECT_NEAR(mono() - start, c.expected, 0.021);
    }
}

TEST_F(ClockWaitTest, ClockThatJumpsDuringAYieldEndsTheWaitAtTheNextReading) {
    // One yield takes the clock from 0 to 2.5 seconds, past the end at 2. The wait must read the
    // clock again before it rests, so it returns after one yield and no rest.
    host.secondsPerYield = 2.5;
    const double start = mono();
    frm.wait(2);
    EXPECT_EQ(host.yields, 1);
    EXPECT_EQ(host.restedSeconds, 0);
    EXPECT_DOUBLE_EQ(mono() - start, 2.5);
}

}  // namespace
}  // namespace vigilog::testing
