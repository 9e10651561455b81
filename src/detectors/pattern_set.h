#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vigilog {

// What the operator's patterns may cost. RE2 refuses a program over its budget instead of growing, and
// its matcher's cache is bounded by what is left of the set's: no pattern and no line can take more.
struct PatternBudget {
    int64_t perPattern = int64_t{1} << 20;  // one pattern compiled alone
    int64_t perSet = int64_t{4} << 20;      // all patterns of one kind of one entry, cache included
};

// Why a pattern, or the set as a whole, was refused.
struct PatternProblem {
    static constexpr size_t kWholeSet = static_cast<size_t>(-1);
    size_t index = kWholeSet;  // the pattern's position in the list given, or kWholeSet
    std::string text;
};

// The operator's patterns of one kind (an entry's `errors`, or its `ignore`), compiled once and run
// together in one pass over a line. A line is bytes and each byte a character (Latin-1), as everywhere
// in this program; a pattern matches anywhere in the line. Matching is linear in the line, whatever the
// patterns, and may be run from several threads at once.
class PatternSet {
public:
    enum class Verdict { NoMatch, Match, CannotJudge };

    // The set that matches nothing.
    PatternSet();
    ~PatternSet();
    PatternSet(PatternSet&&) noexcept;
    PatternSet& operator=(PatternSet&&) noexcept;

    // Compiles `patterns` into `set`. Returns every problem; `set` is left as it was unless there is
    // none. A pattern that does not compile is refused with RE2's own message.
    static std::vector<PatternProblem> compile(const std::vector<std::string>& patterns, const PatternBudget& budget,
                                               PatternSet& set);

    // CannotJudge when the matcher ran out of its memory before it could tell: the line must be reported
    // as not judged, never taken for one that matched nothing.
    Verdict match(std::string_view line) const;

    bool empty() const noexcept { return impl_ == nullptr; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vigilog
