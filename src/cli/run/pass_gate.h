#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "cli/run/stop_signal.h"

namespace vigilog::cli {

// Lets at most `slots` passes run at once. Passes waiting for a slot get one in the order they asked,
// so a pass that ends and asks again at once queues behind every pass already waiting.
class PassGate {
public:
    explicit PassGate(unsigned slots) : free_(slots == 0 ? 1 : slots) {}

    // Waits for a slot; false, holding none, when a stop is requested first.
    bool enter(const StopSignal& stop);
    // Gives back a slot that enter() granted.
    void leave();
    // Takes up to `most` of the slots that are free while no pass waits for one, without waiting: the
    // threads of a split log work in them. How many it took; give each back with leave().
    unsigned takeIdle(unsigned most);
    // How many passes wait for a slot now.
    size_t waiting();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned free_;
    uint64_t nextTicket_ = 0;
    std::deque<uint64_t> waiting_;
};

}  // namespace vigilog::cli
