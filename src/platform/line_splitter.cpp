#include "platform/line_splitter.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vigilog {

namespace {

// A long line leaves its carry this large at most: more is given back once the line is handed out.
constexpr size_t kCarryKept = size_t{64} << 10;

// One pass for both bytes: a search per byte kind would read every line twice in a file of CR LF lines.
const char* findLineEndPlain(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
        if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
        p += 16;
    }
#endif
    while (p < end && *p != '\r' && *p != '\n') ++p;
    return p;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) const char* findLineEndWide(const char* p, const char* end) noexcept {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    // Two registers a round: most log lines are longer than one, and the test and branch are per round.
    while (end - p >= 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const uint64_t low = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(a, cr), _mm256_cmpeq_epi8(a, lf))));
        const uint64_t high = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(b, cr), _mm256_cmpeq_epi8(b, lf))));
        const uint64_t hits = low | high << 32;
        if (hits != 0) return p + __builtin_ctzll(hits);
        p += 64;
    }
    while (end - p >= 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const unsigned hits = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, cr), _mm256_cmpeq_epi8(bytes, lf))));
        if (hits != 0) return p + __builtin_ctz(hits);
        p += 32;
    }
    return findLineEndPlain(p, end);
}

const bool kHasWideRegisters = __builtin_cpu_supports("avx2");
#endif

}  // namespace

const char* findLineEnd(const char* p, const char* end) noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
    return kHasWideRegisters ? findLineEndWide(p, end) : findLineEndPlain(p, end);
#else
    return findLineEndPlain(p, end);
#endif
}

void LineSplitter::restart(uint64_t offset, bool afterCr) noexcept {
    at_ = start_ = offset;
    length_ = 0;
    crPending_ = afterCr;
    dropCarry();
}

void LineSplitter::dropCarry() noexcept {
    if (carry_.capacity() > kCarryKept) {
        std::string().swap(carry_);
    } else {
        carry_.clear();
    }
}

}  // namespace vigilog
