/*
 * Turns the text of a threshold into a Range and tells whether a measured value alerts.
 * parseRange() strips the optional `@`, splits at the first colon and passes the limits to
 * number(), which refuses text that is not wholly a number. alerts() then needs only the parsed
 * limits.
 */
#include "platform/threshold_range.h"

#include <charconv>

namespace vigilog {

namespace {

// A plain decimal number: an optional minus, digits, an optional fraction. No exponent, no inf/nan,
// since an engine's configuration that says so is a typo, not a limit.
std::optional<double> number(std::string_view text) {
    size_t i = text.starts_with('-') ? 1 : 0;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            digits = true;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for a double fails here with an error code, although its characters
    // passed the loop.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

bool Range::alerts(double value) const noexcept {
    const bool within = (!start || value >= *start) && (!end || value <= *end);
    return inside ? within : !within;
}

std::optional<Range> parseRange(std::string_view text) {
    Range r;
    r.text = std::string(text);
    if (text.starts_with('@')) {
        r.inside = true;
        text.remove_prefix(1);
    }
    const size_t colon = text.find(':');
    // A bare number is the end of a range from 0, so `-5` gives 0 to -5 and the order check
    // refuses it.
    if (colon == std::string_view::npos) {
        r.start = 0;
        r.end = number(text);
        if (!r.end) return std::nullopt;
    } else {
        const std::string_view low = text.substr(0, colon), high = text.substr(colon + 1);
        if (low == "~") {
            r.start.reset();
        } else if (low.empty()) {
            r.start = 0;
        } else if (!(r.start = number(low))) {
            return std::nullopt;
        }
        if (!high.empty() && !(r.end = number(high))) return std::nullopt;
        // `:` alone is refused, but `~:` passes, as its low part is not empty, and has no limits.
        if (low.empty() && high.empty()) return std::nullopt;
    }
    if (r.start && r.end && *r.start > *r.end) return std::nullopt;
    return r;
}

}  // namespace vigilog
