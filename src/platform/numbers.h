#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vigilog {

// The leading number of a text: blanks anywhere are skipped, an optional sign, digits and at most one
// decimal point; reading stops at the first character that cannot continue the number. No exponent,
// no other bases. A text without a number gives 0.
double leadingNumber(std::string_view text) noexcept;

// Nearest whole number, halves to the even neighbour; nothing when it lies outside -32768..32767.
std::optional<int16_t> toInt16(double value) noexcept;

// As toInt16, but a value out of range throws Failure(Overflow, "Overflow").
int16_t toInt16OrThrow(double value);

// toInt16OrThrow(leadingNumber(field)), without floating point for the usual case of a short field of
// digits and blanks: the time stamp fields of every log line go through it.
inline int16_t fieldToInt16OrThrow(std::string_view field) {
    // Two or four digits, the stamp's own fields: no such number can overflow.
    const auto digit = [&field](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(field[i]) - '0'); };
    if (field.size() == 2 && digit(0) <= 9 && digit(1) <= 9) return static_cast<int16_t>(digit(0) * 10 + digit(1));
    if (field.size() == 4 && digit(0) <= 9 && digit(1) <= 9 && digit(2) <= 9 && digit(3) <= 9) {
        return static_cast<int16_t>(digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3));
    }
    int32_t value = 0;
    int digits = 0;
    bool negative = false;
    bool started = false;
    for (const char c : field) {
        if (c == ' ') continue;
        if (c >= '0' && c <= '9') {
            if (++digits > 9) return toInt16OrThrow(leadingNumber(field));
            value = value * 10 + (c - '0');
        } else if ((c == '+' || c == '-') && !started) {
            negative = c == '-';
        } else if (c == '.') {
            return toInt16OrThrow(leadingNumber(field));  // a fraction: rounded the one true way
        } else {
            break;
        }
        started = true;
    }
    if (negative) value = -value;
    if (value < -32768 || value > 32767) return toInt16OrThrow(value);  // throws
    return static_cast<int16_t>(value);
}

// A number as the system writes it into a text: decimal, one leading blank in place of a plus sign
// (" 5", "-3", " 2.5"). Whole numbers carry no decimal point.
std::string numberText(double value);

// The same without the leading blank ("5", "-3"), for the few places that write it so.
std::string plainNumberText(double value);

// Whether a short field (two characters in the log layouts) reads as a number: two digits, or one digit
// with a blank before or after it. `value` receives the number it gives. Inline: it runs three times a
// log line.
inline bool isNumericField(std::string_view field, int& value) noexcept {
    if (field.size() != 2) return false;
    const unsigned a = static_cast<unsigned char>(field[0]) - unsigned{'0'};
    const unsigned b = static_cast<unsigned char>(field[1]) - unsigned{'0'};
    if (a <= 9 && b <= 9) {
        value = static_cast<int>(a * 10 + b);
    } else if (a <= 9 && field[1] == ' ') {
        value = static_cast<int>(a);
    } else if (field[0] == ' ' && b <= 9) {
        value = static_cast<int>(b);
    } else {
        return false;
    }
    return true;
}

}  // namespace vigilog
