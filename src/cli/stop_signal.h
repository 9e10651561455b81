#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace vigilog::cli {

// The request to end every scan the way Quit Program does. main() turns SIGINT and SIGTERM into
// request(); the scanning threads test it at every yield and sleep on it between yields.
class StopSignal {
public:
    void request();

    // Cheap enough for every log line: one relaxed load.
    bool requested() const noexcept { return flag_.load(std::memory_order_relaxed); }

    // Sleeps for `seconds`, or less when a stop is requested meanwhile.
    void sleepFor(double seconds) const;

private:
    std::atomic<bool> flag_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable woken_;
};

}  // namespace vigilog::cli
