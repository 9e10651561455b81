#include "platform/processors.h"

#include <sched.h>

#include <thread>

namespace vigilog {

unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    // A machine with more processors than the fixed mask holds: fall back on what the library sees.
    const unsigned seen = std::thread::hardware_concurrency();
    return seen == 0 ? 1 : seen;
}

}  // namespace vigilog
