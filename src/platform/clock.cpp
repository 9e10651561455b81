#include "platform/clock.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <ctime>

namespace vigilog {

namespace {

constexpr double kUnixEpochSerial = 25569.0;  // 1 January 1970 in days since 30 December 1899
constexpr int kOffsetBits = 24;
constexpr int64_t kOffsetBias = int64_t{1} << (kOffsetBits - 1);

// The zone's offset holds for a whole minute at a time, and it is the same for every clock of the
// process: one word keeps the minute it was taken in (plus one, so that 0 means "nothing yet") and the
// offset in seconds, so that a reader never sees the minute of one reading with the offset of another.
// Asking for the local time at every reading would cost far more than the reading (bench/step_costs_bench
// times both).
std::atomic<uint64_t> offsetCache{0};

int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t utcOffsetAt(int64_t epochSeconds) {
    const uint64_t key = static_cast<uint64_t>(floorDiv(epochSeconds, 60) + 1);
    const uint64_t cached = offsetCache.load(std::memory_order_relaxed);
    if ((cached >> kOffsetBits) == key) {
        return static_cast<int64_t>(cached & ((uint64_t{1} << kOffsetBits) - 1)) - kOffsetBias;
    }
    const time_t t = static_cast<time_t>(epochSeconds);
    tm local{};
    const int64_t offset = localtime_r(&t, &local) ? static_cast<int64_t>(local.tm_gmtoff) : 0;
    offsetCache.store((key << kOffsetBits) | static_cast<uint64_t>(offset + kOffsetBias), std::memory_order_relaxed);
    return offset;
}

}  // namespace

DateTime SystemClock::now() const {
    timespec ts{};
    // The coarse clock costs a few nanoseconds instead of about thirty, and the scan reads the time for
    // every log line; being a timer tick behind does not matter when only whole seconds count.
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    const int64_t seconds = ts.tv_sec;
    // Readings come many times a second; the value changes once a second. Per thread, so that the
    // entries scanned side by side need no lock.
    thread_local int64_t lastSeconds = -1;
    thread_local DateTime lastValue = 0;
    if (seconds == lastSeconds) return lastValue;
    // Whole seconds: the texts show seconds, and a fraction would round 10:00:00.6 up to 10:00:01.
    lastValue = kUnixEpochSerial + static_cast<double>(seconds + utcOffsetAt(seconds)) / 86400.0;
    lastSeconds = seconds;
    return lastValue;
}

double SystemClock::monotonicSeconds() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

namespace {
// The detectors read now() for every log line, and the coarse clock is the cheaper reading by far
// (bench/detectors_bench). Its tick of a few milliseconds does not matter when only whole seconds count.
double coarseMonotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
}  // namespace

OffsetClock::OffsetClock(DateTime startAt) : offsetDays_(startAt), startMonotonic_(coarseMonotonicSeconds()) {}

DateTime OffsetClock::now() const {
    return offsetDays_ + std::floor(coarseMonotonicSeconds() - startMonotonic_) / 86400.0;
}

double OffsetClock::monotonicSeconds() const { return system_.monotonicSeconds(); }

}  // namespace vigilog
