/*
 * Pins down how a set of RE2 patterns judges a line and when compiling one is refused. Tests that
 * need a working set get it from compiled(); the refusal tests call compile() themselves and read
 * the list it returns, where empty means the set was filled. They then look at the set again,
 * because a refused compile must leave it unchanged.
 */
#include "detectors/pattern_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vigilog::testing {
namespace {

using Verdict = PatternSet::Verdict;

PatternSet compiled(const std::vector<std::string>& patterns) {
    PatternSet set;
    const auto problems = PatternSet::compile(patterns, PatternBudget{}, set);
    // What follows << is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(problems.empty()) << problems.front().text;
    return set;
}

TEST(PatternSet, JudgesALineByItsBytesAnywhereInIt) {
    const struct {
        const char* what;
        std::vector<std::string> patterns;
        std::string line;
        Verdict verdict;
    } cases[] = {
        {"a literal inside the line", {"ERROR"}, "12:00:01 job 7 ERROR: disk full", Verdict::Match},
        {"unanchored unless asked", {"^ERROR"}, "12:00:01 ERROR", Verdict::NoMatch},
        {"any pattern of the set", {"timeout", "refused", "disk full"}, "connect refused by peer", Verdict::Match},
        {"none of the set", {"timeout", "refused"}, "all is well", Verdict::NoMatch},
        {"case counts unless (?i)", {"error"}, "ERROR", Verdict::NoMatch},
        {"(?i) folds case", {"(?i)error"}, "ERROR", Verdict::Match},
        // A byte is a character: '.' takes one byte of a UTF-8 letter, and a Latin-1 byte alone is one.
        {"two bytes of UTF-8 are two characters", {"^caf..$"}, "caf\xC3\xA9", Verdict::Match},
        {"a lone byte above 127 is a character", {"^caf.$"}, "caf\xE9", Verdict::Match},
        {"\\x escapes name bytes", {"caf\\xE9"}, "un caf\xE9", Verdict::Match},
        {"a NUL byte does not end the line", {"a\\x00b"}, std::string("xa\0b", 4), Verdict::Match},
        {"nothing after a NUL is lost", {"tail"}, std::string("head\0tail", 9), Verdict::Match},
        {"the empty line", {"x"}, "", Verdict::NoMatch},
        {"the set of no patterns matches nothing", {}, "anything", Verdict::NoMatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The set is compiled afresh for each row, so no row can match through another's patterns.
        EXPECT_EQ(compiled(c.patterns).match(c.line), c.verdict);
    }
}

// Backtracking would take longer than the universe on this; RE2 judges it in one pass over the line.
TEST(PatternSet, APathologicalPatternIsJudgedOnALongLine) {
    const PatternSet set = compiled({"(a+)+$"});
    // The final b defeats $, and n letters split among the nested repeats in 2^(n-1) ways, which a
    // backtracking matcher would try before giving up.
    EXPECT_EQ(set.match(std::string(100000, 'a') + "b"), Verdict::NoMatch);
    EXPECT_EQ(set.match(std::string(100000, 'a')), Verdict::Match);
}

TEST(PatternSet, APatternThatDoesNotCompileIsRefusedWithRe2sMessage) {
    PatternSet set = compiled({"before"});
    // The bad patterns stand at 1 and 2 behind a good one, so both must be reported under their
    // own positions, not just the first.
    const auto problems = PatternSet::compile({"fine", "(unclosed", "[z-a]"}, PatternBudget{}, set);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].index, 1u);
    EXPECT_EQ(problems[0].text, "pattern \"(unclosed\": missing ): (unclosed");
    EXPECT_EQ(problems[1].index, 2u);
    EXPECT_EQ(problems[1].text, "pattern \"[z-a]\": invalid character class range: z-a");
    EXPECT_EQ(set.match("before"), Verdict::Match) << "a refused compile leaves the set as it was";
}

TEST(PatternSet, APatternOverItsBudgetIsRefusedByName) {
    std::string huge;
    // 100 pieces of 1000 repeats make 100,000 character steps, which leaves about 10 bytes of the
    // 1048576 for each.
    for (int k = 0; k < 100; ++k) huge += "[a-z]{1000}";
    PatternSet set;
    const auto problems = PatternSet::compile({"small", huge}, PatternBudget{}, set);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].index, 1u);
    EXPECT_EQ(problems[0].text, "pattern \"" + huge + "\" needs more than 1048576 bytes of pattern memory");
    EXPECT_TRUE(set.empty());
}

TEST(PatternSet, PatternsWithinTheirBudgetButNotTogetherAreRefusedAsASet) {
    // Distinct starts, since RE2 shares what alternatives begin with.
    std::vector<std::string> patterns;
    for (int k = 0; k < 40; ++k) patterns.push_back("p" + std::to_string(k) + "[a-z]{1000}");
    PatternSet set;
    // Both limits are 1048576 here. One pattern of about 1000 steps fits, 40 of them do not, and
    // the refusal is a single problem for the set instead of one per pattern.
    const auto problems = PatternSet::compile(patterns, PatternBudget{int64_t{1} << 20, int64_t{1} << 20}, set);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].index, PatternProblem::kWholeSet);
    EXPECT_EQ(problems[0].text, "the 40 patterns together need more than 1048576 bytes of pattern memory");
    EXPECT_TRUE(set.empty());
    EXPECT_TRUE(PatternSet::compile(patterns, PatternBudget{}, set).empty()) << "the default budget holds them";
    // Only the last pattern can match: p3 would need a letter where the 9 stands, and 1000 letters
    // are the fewest p39 accepts.
    EXPECT_EQ(set.match("p39" + std::string(1000, 'q')), Verdict::Match);
}

}  // namespace
}  // namespace vigilog::testing
