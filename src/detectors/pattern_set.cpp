/*
 * Compiles a list of patterns into one RE2 set and tells whether a line matches at least one of
 * them. Compiling tries each pattern alone, then builds the set, then a literal prefilter beside
 * it, and replaces the caller's set only once no step has reported a problem. Matching asks the
 * cheap prefilter first and runs the set only on lines it lets through.
 */
#include "detectors/pattern_set.h"

#include <re2/re2.h>
#include <re2/set.h>

#include "detectors/literal_prefilter.h"

namespace vigilog {

struct PatternSet::Impl {
    explicit Impl(const RE2::Options& options) : set(options, RE2::UNANCHORED) {}
    RE2::Set set;
    // Where every pattern starts with a text of its own: a line with none of them needs no match.
    std::optional<LiteralPrefilter> prefilter;
};

namespace {

RE2::Options optionsWithin(int64_t budget) {
    RE2::Options options;
    // Each byte is one character, so a line that is not valid UTF-8 is still matched byte for
    // byte.
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_max_mem(budget);
    // The problems are returned to the caller; nothing goes to standard error behind its back.
    options.set_log_errors(false);
    return options;
}

std::string quoted(const std::string& pattern) { return "\"" + pattern + "\""; }

}  // namespace

PatternSet::PatternSet() = default;
PatternSet::~PatternSet() = default;
PatternSet::PatternSet(PatternSet&&) noexcept = default;
PatternSet& PatternSet::operator=(PatternSet&&) noexcept = default;

std::vector<PatternProblem> PatternSet::compile(const std::vector<std::string>& patterns, const PatternBudget& budget,
                                                PatternSet& set) {
    std::vector<PatternProblem> problems;
    // Each pattern alone first, so that the one over its budget is named, not only the set.
    for (size_t k = 0; k < patterns.size(); ++k) {
        const RE2 alone(patterns[k], optionsWithin(budget.perPattern));
        if (alone.ok()) continue;
        problems.push_back({k, alone.error_code() == RE2::ErrorPatternTooLarge
                                   ? "pattern " + quoted(patterns[k]) + " needs more than " +
                                         std::to_string(budget.perPattern) + " bytes of pattern memory"
                                   : "pattern " + quoted(patterns[k]) + ": " + alone.error()});
    }
    // An empty list clears the set, which then matches nothing; a list with problems leaves the
    // set as it was.
    if (!problems.empty() || patterns.empty()) {
        if (problems.empty()) set.impl_.reset();
        return problems;
    }
    auto impl = std::make_unique<Impl>(optionsWithin(budget.perSet));
    for (size_t k = 0; k < patterns.size(); ++k) {
        std::string error;
        if (impl->set.Add(patterns[k], &error) < 0)
            problems.push_back({k, "pattern " + quoted(patterns[k]) + ": " + error});
    }
    // RE2 wants Compile after the last Add and before the first Match.
    if (problems.empty() && !impl->set.Compile()) {
        problems.push_back({PatternProblem::kWholeSet, "the " + std::to_string(patterns.size()) +
                                                           " patterns together need more than " +
                                                           std::to_string(budget.perSet) + " bytes of pattern memory"});
    }
    if (!problems.empty()) return problems;
    std::vector<std::string> literals;
    for (const std::string& p : patterns) literals.push_back(leadingLiteral(p));
    // One pattern without a usable literal leaves out the prefilter for all: "Failed to" and "\d+
    // x" give "Failed to" and "", and the empty one makes over() return nothing, so every line
    // goes to the set.
    impl->prefilter = LiteralPrefilter::over(std::move(literals));
    set.impl_ = std::move(impl);
    return problems;
}

PatternSet::Verdict PatternSet::match(std::string_view line) const {
    if (!impl_) return Verdict::NoMatch;
    if (impl_->prefilter && !impl_->prefilter->mayMatch(line)) return Verdict::NoMatch;
    RE2::Set::ErrorInfo error{RE2::Set::kNoError};
    if (impl_->set.Match(re2::StringPiece(line.data(), line.size()), nullptr, &error)) return Verdict::Match;
    // Match also returns false when it runs out of memory; only the error kind tells that from a
    // true no-match.
    return error.kind == RE2::Set::kNoError ? Verdict::NoMatch : Verdict::CannotJudge;
}

}  // namespace vigilog
