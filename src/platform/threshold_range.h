#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vigilog {

// A threshold range of the monitoring-plugin guidelines: `10` (alert outside 0..10), `10:` (below 10),
// `~:10` (above 10), `10:20` (outside 10..20), `@10:20` (inside 10..20, ends included). Here, below the
// command line, because the drop-in files give ranges per entry in the same syntax.
struct Range {
    std::string text;                  // as given, for the performance data
    std::optional<double> start, end;  // nothing for an open end
    bool inside = false;               // the @ form

    bool alerts(double value) const noexcept;
};

// Nothing when `text` is not a range, or its start lies above its end.
std::optional<Range> parseRange(std::string_view text);

}  // namespace vigilog
