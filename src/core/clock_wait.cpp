#include <algorithm>

#include "core/scan_run.h"

namespace vigilog {

namespace {
// Between two yields of a wait the processor rests at most this long, so the window answers within it.
constexpr double kLongestRest = 0.02;
}  // namespace

int16_t ScanRun::nExpire(int16_t nHours) { return hourOf(pacer_.clock().now()) >= nHours ? 1 : 0; }

void ScanRun::wait(int16_t nSeconds) { pause(nSeconds, nullptr); }

void ScanRun::pause(int16_t nSeconds, const bool* cutShort) {
    const Clock& clock = pacer_.clock();
    // The monotonic clock does not start again at midnight, so a wait across it ends on time too.
    const double start = clock.monotonicSeconds();
    if (nSeconds <= 0) return;
    const double end = start + nSeconds;  // fixed now: nothing during the yields moves it
    auto over = [&] { return (cutShort != nullptr && *cutShort) || end - clock.monotonicSeconds() <= 0; };
    for (;;) {
        yieldToHost();
        // A handler run by the yield may have waited itself; our end may have passed meanwhile.
        if (over()) return;
        pacer_.rest(std::min(end - clock.monotonicSeconds(), kLongestRest));
        if (over()) return;
    }
}

DateTime ScanRun::dGetDate() { return datePart(pacer_.clock().now()); }

// Both to the second, as the texts show the time: so a date and a time of one reading add up to it.
DateTime ScanRun::tGetTime() { return secondsOfDay(pacer_.clock().now()) / 86400.0; }

}  // namespace vigilog
