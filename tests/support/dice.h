#pragma once

#include <cstddef>
#include <cstdint>

namespace vigilog::testing {

// Random numbers for generated cases, fully defined on every platform, unlike the standard
// distributions: a seed gives the same cases everywhere.
class Dice {
public:
    explicit Dice(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    bool perMille(int chances) { return below(1000) < chances; }
    template <size_t N>
    const char* pick(const char* const (&options)[N]) {
        return options[below(static_cast<int>(N))];
    }

private:
    uint64_t state_;
};

}  // namespace vigilog::testing
