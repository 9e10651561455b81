#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vigilog {

// The text every match of an RE2 pattern starts with, read from the pattern conservatively: nothing
// where it cannot be sure (a leading group or class, a flag, an alternation outside a class, an
// escape that is not a plain character).
std::string leadingLiteral(std::string_view pattern);

// Tells at small cost the lines that contain none of a few texts: most log lines, for patterns that
// start with a text the log rarely holds. A line is looked at sixteen places at a time for the texts'
// first two bytes, and only where they stand are the texts compared.
class LiteralPrefilter {
public:
    // Nothing when the texts would not pay: none, one shorter than three bytes, or more than 24
    // different pairs of first bytes.
    static std::optional<LiteralPrefilter> over(std::vector<std::string> literals);

    // False only when `line` holds none of the texts. `portable` takes the way of a processor without
    // wide shuffles, which the tests then check on one that has them.
    bool mayMatch(std::string_view line, bool portable = false) const noexcept;

private:
    bool holdsAt(std::string_view line, size_t at) const noexcept;

    template <class Bytes>
    bool scan(std::string_view line) const noexcept;
    bool scanWide(std::string_view line) const noexcept;
    static const bool wide_;  // the processor shuffles 32 bytes at once

    struct Splat {
        alignas(16) uint8_t first[16];  // a pair's first byte in every lane
        alignas(16) uint8_t second[16];
    };

    std::vector<std::string> literals_;
    std::array<bool, 256> first_{};  // the texts' first bytes
    std::string firstPairs_;         // the texts' first two bytes, each pair once
    std::vector<Splat> splats_;      // ... as compared
    // Per nibble, the groups of texts (a bit a group) whose first byte's low and high nibble, and
    // second byte's, it is.
    uint8_t nibbles_[4][16] = {};
};

}  // namespace vigilog
