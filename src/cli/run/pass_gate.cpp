#include "cli/run/pass_gate.h"

#include <algorithm>
#include <chrono>

namespace vigilog::cli {

namespace {
// The stop request has a wake-up of its own; the gate looks at it this often while a pass waits.
constexpr auto kStopLook = std::chrono::milliseconds(50);
}  // namespace

bool PassGate::enter(const StopSignal& stop) {
    std::unique_lock lock(mutex_);
    const uint64_t ticket = nextTicket_++;
    waiting_.push_back(ticket);
    for (;;) {
        if (stop.requested()) {
            waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
            changed_.notify_all();  // the one behind may be first now
            return false;
        }
        if (free_ > 0 && waiting_.front() == ticket) {
            waiting_.pop_front();
            --free_;
            changed_.notify_all();  // with slots left the next in line may go too
            return true;
        }
        changed_.wait_for(lock, kStopLook);
    }
}

void PassGate::leave() {
    {
        std::lock_guard lock(mutex_);
        ++free_;
    }
    changed_.notify_all();
}

unsigned PassGate::takeIdle(unsigned most) {
    std::lock_guard lock(mutex_);
    if (!waiting_.empty()) return 0;
    const unsigned taken = std::min({most, free_, share_ - 1});
    free_ -= taken;
    return taken;
}

size_t PassGate::waiting() {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

}  // namespace vigilog::cli
