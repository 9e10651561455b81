#pragma once

#include <algorithm>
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
    // `sharers`: how many passes may run side by side, among whom the idle slots are shared.
    explicit PassGate(unsigned slots, unsigned sharers = 1)
        : free_(slots == 0 ? 1 : slots), share_(std::max(1u, free_ / std::max(1u, std::min(sharers, free_)))) {}

    // Waits for a slot; false, holding none, when a stop is requested first.
    bool enter(const StopSignal& stop);
    // Gives back a slot that enter() granted.
    void leave();
    // Takes up to `most` of the slots that are free while no pass waits for one, and no more than a
    // pass's share of all the slots less its own, without waiting: the threads of a split log work in
    // them, and so do those of the passes beside it. How many it took; give each back with leave().
    unsigned takeIdle(unsigned most);
    // How many passes wait for a slot now.
    size_t waiting();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned free_;
    unsigned share_;  // the slots one pass may hold with its threads
    uint64_t nextTicket_ = 0;
    std::deque<uint64_t> waiting_;
};

}  // namespace vigilog::cli
