/*
 * Checks the system clock against the C library's local time and a steady sleep, and checks that a
 * clock started at a chosen time runs on from there. Times are day counts with the time of day as
 * a fraction, so differences are multiplied by 86400 to get seconds.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

namespace vigilog::testing {
namespace {

// tm counts years from 1900 and months from 0, hence the two corrections.
DateTime localNowByTheLibrary() {
    const time_t t = ::time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    return *dateSerial(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           timeSerial(local.tm_hour, local.tm_min, local.tm_sec);
}

TEST(SystemClock, ShowsTheLocalWallTimeInWholeSeconds) {
    const SystemClock clock;
    for (int i = 0; i < 3; ++i) {
        // The reading is bracketed by two library readings, so a second that ticks over in between
        // cannot fail the test.
        const DateTime before = localNowByTheLibrary();
        const DateTime now = clock.now();
        const DateTime after = localNowByTheLibrary();
        EXPECT_GE(now, before - 1e-9);
        EXPECT_LE(now, after + 1e-9);
        const double seconds = (now - std::floor(now)) * 86400.0;
        EXPECT_NEAR(seconds, std::round(seconds), 1e-4) << "whole seconds";
    }
}

TEST(SystemClock, MonotonicSecondsRunWithTheMachine) {
    const SystemClock clock;
    const double start = clock.monotonicSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const double elapsed = clock.monotonicSeconds() - start;
    EXPECT_GE(elapsed, 0.03);
    EXPECT_LT(elapsed, 5.0);
}

TEST(OffsetClock, ShowsTheChosenTimeAtStartAndRunsOnFromIt) {
    const DateTime start = *dateSerial(2026, 12, 22) + timeSerial(20, 59, 59);
    const OffsetClock clock(start);
    EXPECT_DOUBLE_EQ(clock.now(), start);
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    // After 1.05 seconds the clock shows exactly one second more, so it moves in whole seconds;
    // 20:59:59 becomes 21:00:00.
    EXPECT_NEAR((clock.now() - start) * 86400.0, 1.0, 1e-6);
    EXPECT_EQ(hourOf(clock.now()), 21);
}

}  // namespace
}  // namespace vigilog::testing
