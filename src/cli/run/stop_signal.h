#pragma once

#include "platform/stop_descriptor.h"

namespace vigilog::cli {

// The request to end every scan the way Quit Program does. main() turns SIGINT, SIGTERM and SIGHUP into
// request(); the scanning threads test it at every yield, sleep on it between yields, and wait on it
// with their reads of pipes and devices, so that a read that never returns does not hold the run.
class StopSignal {
public:
    void request() noexcept;

    // Cheap enough for every log line: one relaxed load.
    bool requested() const noexcept { return stop_.raised(); }

    // Sleeps for `seconds`, or less when a stop is requested meanwhile.
    void sleepFor(double seconds) const noexcept;

    // What the reads of a scan wait on besides their data.
    const StopDescriptor& descriptor() const noexcept { return stop_; }

private:
    StopDescriptor stop_;
};

}  // namespace vigilog::cli
