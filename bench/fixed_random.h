#pragma once

#include <cstdint>

namespace vigilog::bench {

// A small generator with a fixed seed, so that every run of a benchmark reads the same log.
class FixedRandom {
public:
    uint64_t operator()() noexcept {
        seed_ ^= seed_ << 13;
        seed_ ^= seed_ >> 7;
        seed_ ^= seed_ << 17;
        return seed_;
    }

private:
    uint64_t seed_ = 0x9E3779B97F4A7C15ULL;
};

}  // namespace vigilog::bench
