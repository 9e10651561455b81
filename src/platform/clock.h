#pragma once

#include "datetime.h"

namespace vigilog {

// The clock, behind an interface so that tests can set and advance the time.
class Clock {
public:
    virtual ~Clock() = default;

    // The current local date and time.
    virtual DateTime now() const = 0;

    // Seconds on a clock that never jumps (not at midnight, not when the wall clock is set).
    virtual double monotonicSeconds() const = 0;
};

// The machine's own clocks: local wall time in whole seconds and CLOCK_MONOTONIC. The detectors read
// now() once per log line, so it keeps the zone's offset from one minute to the next instead of asking
// for the local time at every call.
class SystemClock final : public Clock {
public:
    DateTime now() const override;
    double monotonicSeconds() const override;
};

// A clock that shows a chosen local time at start and runs on from there at the machine's pace (in
// whole seconds, measured on the monotonic clock, so setting the wall clock does not move it).
class OffsetClock final : public Clock {
public:
    explicit OffsetClock(DateTime startAt);
    DateTime now() const override;
    double monotonicSeconds() const override;

private:
    SystemClock system_;
    double offsetDays_;  // the chosen start
    double startMonotonic_;
};

}  // namespace vigilog
