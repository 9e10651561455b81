/*
 * Carries two independent, optional ranges; given() tests that one is present, not its bounds.
 */
#pragma once

#include <optional>

#include "platform/threshold_range.h"

namespace vigilog::cli {

using vigilog::parseRange;
using vigilog::Range;

struct Thresholds {
    std::optional<Range> warning, critical;
    bool given() const noexcept { return warning || critical; }
};

}  // namespace vigilog::cli
