#include "detectors/line_rules.h"

#include "platform/failure.h"

namespace vigilog {

namespace {

// Where the type's own texts would have been looked at: a line that is an entry, of a day and age the
// settings let count, and not under Critical errors only when the type's texts heed it.
bool textsCount(const LogType& type, const Verdict& v, const DetectorSettings& settings) {
    if (v.code == 3) return false;
    if (!settings.allDays && v.age && v.age->tooOld) return false;
    return !(settings.criticalOnly && type.textsHeedCriticalOnly);
}

bool matches(const PatternSet& set, std::string_view line, const char* kind) {
    switch (set.match(line)) {
        case PatternSet::Verdict::Match:
            return true;
        case PatternSet::Verdict::NoMatch:
            return false;
        case PatternSet::Verdict::CannotJudge:
            break;
    }
    throw JudgingFailure(Failure(FailureKind::OutOfMemory, std::string("the ") + kind +
                                                               " patterns ran out of their memory on this line, "
                                                               "which is not judged"));
}

}  // namespace

Verdict judgeWithRules(const LogType& type, const LineRules& rulesGiven, std::string_view line, const LineClock& clock,
                       const DetectorSettings& settings, DetectorMemo& memo) {
    const LineRules* rules = &rulesGiven;
    const DetectorSettings under = settingsUnder(rules, settings);
    Verdict v = rules->patternsOnly ? Verdict{} : type.detect(line, clock, under, memo);
    if (v.code != 1 && !rules->errors.empty() && (rules->patternsOnly || textsCount(type, v, under)) &&
        matches(rules->errors, line, "errors")) {
        v.code = 1;
        v.countError = true;
        v.showLine = type.errorShowsLine;
    }
    // Only a line found an error can be silenced: the others need no look.
    if (v.code == 1 && !rules->ignore.empty() && matches(rules->ignore, line, "ignore")) {
        v.code = 0;
        v.countError = false;
        v.showLine = false;
    }
    return v;
}

}  // namespace vigilog
