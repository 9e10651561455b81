#pragma once

#include <atomic>

namespace vigilog {

// A stop request that a blocking read can wait on together with its data: raised once, never lowered.
// Its descriptor (an eventfd) turns readable when it is raised and stays so, so that every thread that
// polls on it wakes, however many there are.
class StopDescriptor {
public:
    StopDescriptor();  // without a descriptor from the system, waits look at the flag every few ms instead
    ~StopDescriptor();
    StopDescriptor(const StopDescriptor&) = delete;
    StopDescriptor& operator=(const StopDescriptor&) = delete;

    // From any thread; only async-signal-safe calls.
    void raise() noexcept;

    // Cheap enough for every log line: one relaxed load.
    bool raised() const noexcept { return raised_.load(std::memory_order_relaxed); }

    // Waits until `fd` has bytes to read (or its end, or an error, which the read then reports): true;
    // or until the stop is raised: false.
    bool waitReadable(int fd) const noexcept;

    // Sleeps for `seconds`, or less when the stop is raised meanwhile.
    void sleepFor(double seconds) const noexcept;

private:
    std::atomic<bool> raised_{false};
    int fd_ = -1;
};

}  // namespace vigilog
