#include "detectors/literal_prefilter.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vigilog {

namespace {

constexpr size_t kMinLiteral = 3;
constexpr size_t kMaxFirstPairs = 24;

bool isMeta(char c) { return std::strchr(".^$|?*+()[]{}\\", c) != nullptr && c != '\0'; }
bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A `|` outside every group and class: the pattern's start is then one alternative among others.
bool alternatesAtTop(std::string_view p) {
    int depth = 0;
    bool inClass = false;
    for (size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\') {
            ++i;
        } else if (inClass) {
            inClass = c != ']';
        } else if (c == '[') {
            inClass = true;
            if (i + 1 < p.size() && p[i + 1] == '^') ++i;
            if (i + 1 < p.size() && p[i + 1] == ']') ++i;  // a leading ] is one of the class
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == '|' && depth <= 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string leadingLiteral(std::string_view p) {
    if (alternatesAtTop(p)) return {};
    std::string out;
    size_t i = 0;
    while (i < p.size()) {
        const char c = p[i];
        size_t next = i + 1;
        char literal = c;
        if (c == '\\') {
            // Only an escaped punctuation mark is that mark; \d, \b, \x41, \Q and the rest stop here.
            if (i + 1 >= p.size() || isAlnum(p[i + 1]) || static_cast<unsigned char>(p[i + 1]) >= 0x80) break;
            literal = p[i + 1];
            next = i + 2;
        } else if (isMeta(c)) {
            break;
        }
        // A character a quantifier follows may not be there; `+` keeps it, but the rule stays simple.
        if (next < p.size() && std::strchr("?*+{", p[next]) != nullptr) break;
        out += literal;
        i = next;
    }
    return out;
}

std::optional<LiteralPrefilter> LiteralPrefilter::over(std::vector<std::string> literals) {
    if (literals.empty()) return std::nullopt;
    LiteralPrefilter f;
    for (const std::string& l : literals) {
        if (l.size() < kMinLiteral) return std::nullopt;
        f.first_[static_cast<unsigned char>(l[0])] = true;
        const std::string pair = l.substr(0, 2);
        if (f.firstPairs_.find(pair) == std::string::npos || f.firstPairs_.find(pair) % 2 != 0) f.firstPairs_ += pair;
    }
    // Each pair is two more compares of every 16 bytes of every line.
    if (f.firstPairs_.size() / 2 > kMaxFirstPairs) return std::nullopt;
    for (size_t k = 0; k < f.firstPairs_.size(); k += 2) {
        Splat pair;
        for (size_t lane = 0; lane < sizeof pair.first; ++lane) {
            pair.first[lane] = static_cast<uint8_t>(f.firstPairs_[k]);
            pair.second[lane] = static_cast<uint8_t>(f.firstPairs_[k + 1]);
        }
        f.splats_.push_back(pair);
    }
    for (size_t k = 0; k < literals.size(); ++k) {
        const auto group = static_cast<uint8_t>(1u << (k % 8));
        const auto a = static_cast<unsigned char>(literals[k][0]), b = static_cast<unsigned char>(literals[k][1]);
        f.nibbles_[0][a & 15] |= group;
        f.nibbles_[1][a >> 4] |= group;
        f.nibbles_[2][b & 15] |= group;
        f.nibbles_[3][b >> 4] |= group;
    }
    f.literals_ = std::move(literals);
    return f;
}

bool LiteralPrefilter::holdsAt(std::string_view line, size_t at) const noexcept {
    if (!first_[static_cast<unsigned char>(line[at])]) return false;
    for (const std::string& l : literals_)
        if (l[0] == line[at] && l.size() <= line.size() - at && std::memcmp(line.data() + at, l.data(), l.size()) == 0)
            return true;
    return false;
}

namespace {
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
}  // namespace

template <class Bytes>
inline bool LiteralPrefilter::scan(std::string_view line) const noexcept {
    constexpr size_t W = sizeof(Bytes);
    // W places at a time are compared with the texts' first two bytes at once; only a block where a
    // text's two first bytes stand is looked at byte by byte. Pairs, not single bytes: a log's capitals
    // and marks are few, and each text's first one stands in many lines.
    const size_t n = line.size();
    if (n < W + 1) {
        for (size_t at = 0; at < n; ++at)
            if (holdsAt(line, at)) return true;
        return false;
    }
    // The last block overlaps the one before; the two places after it hold no text of three bytes.
    const size_t last = n - W - 1;
    for (size_t at = 0;; at = std::min(at + W, last)) {
        Bytes here, next;
        std::memcpy(&here, line.data() + at, W);
        std::memcpy(&next, line.data() + at + 1, W);
        Bytes any = {};
        for (const Splat& pair : splats_) {
            Bytes a, b;
            std::memcpy(&a, pair.first, W);
            std::memcpy(&b, pair.second, W);
            any |= reinterpret_cast<Bytes>(here == a) & reinterpret_cast<Bytes>(next == b);
        }
        uint64_t lanes[W / 8];
        std::memcpy(lanes, &any, W);
        uint64_t hit = 0;
        for (const uint64_t l : lanes) hit |= l;
        if (hit != 0)
            for (size_t k = at; k < at + W; ++k)
                if (holdsAt(line, k)) return true;
        if (at == last) break;
    }
    return false;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Most machines this runs on shuffle 32 bytes at once; the build itself assumes only what every x86-64
// has. Each byte's two nibbles pick, from a table apiece, the groups of texts whose first (or second)
// byte has that nibble: a place where a group has both nibbles of both bytes may hold one of its texts
// (Langdale's Teddy, in small). A few operations a 32 bytes, however many texts.
[[gnu::target("avx2")]] bool LiteralPrefilter::scanWide(std::string_view line) const noexcept {
    // No lambdas here: they would not share the function's target.
#define VIGILOG_TABLE(t) _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)))
    const __m256i lo1 = VIGILOG_TABLE(nibbles_[0]), hi1 = VIGILOG_TABLE(nibbles_[1]), lo2 = VIGILOG_TABLE(nibbles_[2]),
                  hi2 = VIGILOG_TABLE(nibbles_[3]);
#undef VIGILOG_TABLE
    const __m256i low = _mm256_set1_epi8(0x0f), zero = _mm256_setzero_si256();
#define VIGILOG_GROUPS(bytes, lo, hi)                                       \
    _mm256_and_si256(_mm256_shuffle_epi8(lo, _mm256_and_si256(bytes, low)), \
                     _mm256_shuffle_epi8(hi, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low)))
    // A line shorter than a block is looked at in a copy padded with zeros; a place past its end is
    // no place for a text.
    alignas(32) char padded[64] = {};
    const size_t n = line.size();
    const char* t = line.data();
    if (n < 33) {
        std::memcpy(padded, t, n);
        t = padded;
    }
    // The last block's start: it and the byte after it are the line's (or the copy's); it overlaps the
    // block before. The two places after it hold no text of three bytes.
    const size_t last = n < 33 ? 0 : n - 33;
    for (size_t at = 0;; at = std::min(at + 32, last)) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + at));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + at + 1));
        const __m256i both = _mm256_and_si256(VIGILOG_GROUPS(here, lo1, hi1), VIGILOG_GROUPS(next, lo2, hi2));
        auto places = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(both, zero)));
        for (; places != 0; places &= places - 1) {
            const size_t place = at + static_cast<size_t>(__builtin_ctz(places));
            if (place < n && holdsAt(line, place)) return true;
        }
        if (at == last) break;
    }
#undef VIGILOG_GROUPS
    return false;
}
const bool LiteralPrefilter::wide_ = __builtin_cpu_supports("avx2");
#else
bool LiteralPrefilter::scanWide(std::string_view line) const noexcept { return scan<Bytes16>(line); }
const bool LiteralPrefilter::wide_ = false;
#endif

bool LiteralPrefilter::mayMatch(std::string_view line, bool portable) const noexcept {
    return wide_ && !portable ? scanWide(line) : scan<Bytes16>(line);
}

}  // namespace vigilog
