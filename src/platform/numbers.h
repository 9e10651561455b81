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

// As toInt16, but a value out of range throws Failure(kOverflow, "Overflow").
int16_t toInt16OrThrow(double value);

// A number as the system writes it into a text: decimal, one leading blank in place of a plus sign
// (" 5", "-3", " 2.5"). Whole numbers carry no decimal point.
std::string numberText(double value);

// The same without the leading blank ("5", "-3"), for the few places that write it so.
std::string plainNumberText(double value);

// Whether a short field (two characters in the log layouts) reads as a number: two digits, or one digit
// with a blank before or after it. `value` receives the number it gives.
bool isNumericField(std::string_view field, int& value) noexcept;

}  // namespace vigilog
