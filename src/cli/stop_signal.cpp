/*
 * Raises the stop flag and lets threads sleep until it.
 */
#include "cli/stop_signal.h"

#include <chrono>

namespace vigilog::cli {

void StopSignal::request() {
    {
        // Held so that no sleeper misses the wake-up between test and wait.
        std::lock_guard lock(mutex_);
        flag_.store(true);
    }
    woken_.notify_all();
}

void StopSignal::sleepFor(double seconds) const {
    if (seconds <= 0) return;
    std::unique_lock lock(mutex_);
    woken_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return flag_.load(); });
}

}  // namespace vigilog::cli
