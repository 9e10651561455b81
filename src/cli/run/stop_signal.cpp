/*
 * Passes stop requests and sleeps to the one descriptor requested() tests.
 */
#include "cli/run/stop_signal.h"

namespace vigilog::cli {

void StopSignal::request() noexcept { stop_.raise(); }

void StopSignal::sleepFor(double seconds) const noexcept { stop_.sleepFor(seconds); }

}  // namespace vigilog::cli
