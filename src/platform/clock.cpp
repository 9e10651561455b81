// Placeholder so that the tree links; replaced by the real procedures.
#include "platform/clock.h"
namespace vigilog {
DateTime SystemClock::now() const { return 0; }
double SystemClock::monotonicSeconds() const { return 0; }
OffsetClock::OffsetClock(DateTime startAt) : offsetDays_(startAt) {}
DateTime OffsetClock::now() const { return offsetDays_; }
double OffsetClock::monotonicSeconds() const { return 0; }
}  // namespace vigilog
