#include "platform/numbers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/failure.h"

namespace vigilog {

namespace {

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Digits and the decimal point of a long number with its blanks taken out, for the library's parser.
// On the stack up to a length no real text reaches; longer ones spill into a string.
class NumberChars {
public:
    void push(char c) {
        if (size_ < small_.size()) {
            small_[size_++] = c;
            return;
        }
        if (large_.empty()) large_.assign(small_.data(), size_);
        large_.push_back(c);
        ++size_;
    }
    const char* begin() const noexcept { return large_.empty() ? small_.data() : large_.data(); }
    const char* end() const noexcept { return begin() + size_; }

private:
    std::array<char, 64> small_{};
    std::string large_;
    size_t size_ = 0;
};

std::string formatNumber(double value, bool leadingBlank) {
    if (value == 0) value = 0;  // no "-0"
    // Fifteen significant digits: whole numbers up to 999999999999999 come out as plain digits.
    std::array<char, 40> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::general, 15);
    std::string text;
    if (leadingBlank && !std::signbit(value)) text.push_back(' ');
    text.append(buf.data(), res.ptr);
    return text;
}

}  // namespace

double leadingNumber(std::string_view text) noexcept {
    // First pass: find where the number ends and gather it as a whole mantissa over a power of ten.
    bool negative = false;
    bool started = false;  // a sign may only open the number
    bool pointSeen = false;
    bool wholePartNonZero = false;
    uint64_t mantissa = 0;
    int significant = 0;
    int fractionDigits = 0;
    size_t end = 0;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (c == ' ') continue;
        if (isDigit(c)) {
            if (c != '0' && !pointSeen) wholePartNonZero = true;
            if (significant > 0 || c != '0') ++significant;
            if (significant <= 19) mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
            if (pointSeen) ++fractionDigits;
        } else if (c == '.' && !pointSeen) {
            pointSeen = true;
        } else if ((c == '+' || c == '-') && !started) {
            negative = c == '-';
        } else {
            break;
        }
        started = true;
    }
    if (significant == 0) return 0;  // no digits, or zeros only

    double value = 0;
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (significant <= 15 && fractionDigits <= 22) {
        // Both operands are exact, so the one division rounds correctly: the same as a full parse.
        value = static_cast<double>(mantissa) / kPowersOfTen[fractionDigits];
    } else {
        NumberChars chars;
        try {
            for (size_t i = 0; i < end; ++i) {
                if (isDigit(text[i]) || text[i] == '.') chars.push(text[i]);
            }
        } catch (...) {
            return 0;  // no memory for a text of that length: no field of ours is one
        }
        const auto res = std::from_chars(chars.begin(), chars.end(), value, std::chars_format::fixed);
        if (res.ec == std::errc::result_out_of_range) {
            // Beyond a double: a huge whole part, or a fraction too small to tell from 0.
            value = wholePartNonZero ? std::numeric_limits<double>::infinity() : 0.0;
        }
        if (value == 0) return 0;
    }
    return negative ? -value : value;
}

std::optional<int16_t> toInt16(double value) noexcept {
    if (!(value >= -32768.5 && value <= 32767.5)) return std::nullopt;  // NaN too
    // Truncation and one step down give the floor without a library call; this runs for every field.
    int32_t whole = static_cast<int32_t>(value);
    if (value < whole) --whole;
    const double rest = value - whole;
    if (rest > 0.5 || (rest == 0.5 && (whole & 1) != 0)) ++whole;
    if (whole < -32768 || whole > 32767) return std::nullopt;
    return static_cast<int16_t>(whole);
}

int16_t toInt16OrThrow(double value) {
    const auto result = toInt16(value);
    if (!result) throw Failure(FailureKind::Overflow, "Overflow");
    return *result;
}

std::string numberText(double value) { return formatNumber(value, true); }

std::string plainNumberText(double value) { return formatNumber(value, false); }

}  // namespace vigilog
