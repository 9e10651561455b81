#pragma once

namespace vigilog {

// How many processors this process may run on: its affinity mask, so a narrowed set (taskset, a
// cpuset) is honoured. At least 1.
unsigned usableProcessors();

}  // namespace vigilog
