#include "platform/numbers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/failure.h"

namespace vigilog {

namespace {

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Digits and the decimal point of a number with its blanks taken out. Kept on the stack: the log
// fields read on every line are a few characters long, and a heap buffer there would cost a scan.
// Longer texts spill into a string.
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
    NumberChars chars;
    bool negative = false;
    bool started = false;  // a sign may only open the number
    bool pointSeen = false;
    bool digitSeen = false;
    bool wholePartNonZero = false;
    try {
        for (const char c : text) {
            if (c == ' ') continue;
            if (isDigit(c)) {
                chars.push(c);
                digitSeen = true;
                if (c != '0' && !pointSeen) wholePartNonZero = true;
            } else if (c == '.' && !pointSeen) {
                chars.push(c);
                pointSeen = true;
            } else if ((c == '+' || c == '-') && !started) {
                negative = c == '-';
            } else {
                break;
            }
            started = true;
        }
    } catch (...) {
        return 0;  // no memory for a text of that length: no field of ours is one
    }
    if (!digitSeen) return 0;
    double value = 0;
    const auto res = std::from_chars(chars.begin(), chars.end(), value, std::chars_format::fixed);
    if (res.ec == std::errc::result_out_of_range) {
        // Beyond a double: a huge whole part, or a fraction too small to tell from 0.
        value = wholePartNonZero ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (value == 0) return 0;
    return negative ? -value : value;
}

std::optional<int16_t> toInt16(double value) noexcept {
    if (!std::isfinite(value)) return std::nullopt;
    double whole = std::floor(value);
    const double rest = value - whole;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0)) whole += 1;
    if (whole < -32768.0 || whole > 32767.0) return std::nullopt;
    return static_cast<int16_t>(whole);
}

int16_t toInt16OrThrow(double value) {
    const auto result = toInt16(value);
    if (!result) throw Failure(failure_number::kOverflow, "Overflow");
    return *result;
}

std::string numberText(double value) { return formatNumber(value, true); }

std::string plainNumberText(double value) { return formatNumber(value, false); }

bool isNumericField(std::string_view field, int& value) noexcept {
    if (field.size() != 2) return false;
    const char a = field[0];
    const char b = field[1];
    if (isDigit(a) && isDigit(b)) {
        value = (a - '0') * 10 + (b - '0');
    } else if (isDigit(a) && b == ' ') {
        value = a - '0';
    } else if (a == ' ' && isDigit(b)) {
        value = b - '0';
    } else {
        return false;
    }
    return true;
}

}  // namespace vigilog
