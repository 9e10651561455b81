#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "detectors/line_judge.h"
#include "detectors/log_types.h"
#include "detectors/pattern_set.h"

namespace vigilog {

// The operator's rules for one log, compiled: one more stage after the type's detector. Shared, never
// changed once made, by the pass and the threads that judge pieces of its log beside it.
struct LineRules {
    PatternSet errors, ignore;
    std::optional<int16_t> ageLimitMinutes;  // in place of the type's staleness limit
    // A log of no type of the table (Text): no type's texts, gates or age; the patterns alone judge.
    bool patternsOnly = false;
};

// The settings a detector judges by under `rules`: their age limit in place of the type's.
inline DetectorSettings settingsUnder(const LineRules* rules, DetectorSettings settings) noexcept {
    if (rules != nullptr && rules->ageLimitMinutes) {
        settings.orchDelayMinutes = *rules->ageLimitMinutes;
        settings.replDelayMinutes = *rules->ageLimitMinutes;
    }
    return settings;
}

// The verdict of `type`'s detector on `line` with the rules' stage after it (none without rules): an
// `errors` match makes the line an error as the type's texts do, where the type's gates let a text
// count; an `ignore` match makes it none, whatever said it was, and leaves its age as judged. A line a
// set runs out of memory on throws JudgingFailure: it was not judged, which is not the same as no match.
Verdict judgeWithRules(const LogType& type, const LineRules& rules, std::string_view line, const LineClock& clock,
                       const DetectorSettings& settings, DetectorMemo& memo);

// Inline, so that a log without rules, the common case, pays no call for the stage it does not have.
inline Verdict judgeLine(const LogType& type, const LineRules* rules, std::string_view line, const LineClock& clock,
                         const DetectorSettings& settings, DetectorMemo& memo) {
    if (rules == nullptr) return type.detect(line, clock, settings, memo);
    return judgeWithRules(type, *rules, line, clock, settings, memo);
}

}  // namespace vigilog
