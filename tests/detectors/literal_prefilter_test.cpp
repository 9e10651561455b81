#include "detectors/literal_prefilter.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>
#include <vector>

#include "detectors/pattern_set.h"

namespace vigilog::testing {
namespace {

TEST(LeadingLiteral, IsWhatEveryMatchStartsWithOrNothing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Failed to", "Failed to"},
        {"disk (full|quota)", "disk "},
        {"tape drive \\d+", "tape drive "},
        {"ACT\\.IN queue", "ACT.IN queue"},
        {"a\\|bc", "a|bc"},
        {"abc[|]d", "abc"},   // a | in a class is no alternation
        {"abc[]|]d", "abc"},  // nor after a leading ] in one
        {"x(a|b)", "x"},      // an alternation inside a group leaves the start
        {"colou?r", "colo"},  // a quantified character may not be there
        {"ab*c", "a"},
        {"ab{2}c", "a"},
        {"ab+c", "a"},
        {"Zeit\\xfcber", "Zeit"},  // a hexadecimal escape stops it
        {"a|bcd", ""},
        {"bcd|a", ""},
        {"^abc", ""},
        {"(?i)abc", ""},
        {"[ab]cd", ""},
        {".{19}Failed", ""},
        {"\\bword", ""},
    };
    for (const auto& [pattern, literal] : cases) EXPECT_EQ(leadingLiteral(pattern), literal) << pattern;
}

TEST(LiteralPrefilter, FindsEachTextWhereverItStandsAndRefusesOnlyLinesWithoutAny) {
    const auto f = LiteralPrefilter::over({"Deadlock", "Broken pipe", "OOM"});
    ASSERT_TRUE(f);
    for (const bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable" : "the processor's best");
        for (const std::string line :
             {"Deadlock", "xDeadlock", "Deadlockx", "a Broken pipe b", "OOM", "..OOM", "BrokenOOM pip", "Deadloc OOM"})
            EXPECT_TRUE(f->mayMatch(line, portable)) << line;
        for (const std::string line : {"", "OO", "Deadloc", "eadlock", "Broken pip", "Broken  pipe", "oom", "O O M"})
            EXPECT_FALSE(f->mayMatch(line, portable)) << line;
        // At every place of lines of every length around the blocks' sizes, and cut one byte short.
        for (size_t length = 3; length <= 100; ++length) {
            for (size_t at = 0; at + 3 <= length; ++at) {
                std::string line(length, 'O');
                line.replace(at, 3, "OOM");
                line[length - 1] = at + 3 == length ? 'M' : 'x';
                EXPECT_TRUE(f->mayMatch(line, portable)) << length << " " << at;
                line[at + 2] = 'm';
                EXPECT_FALSE(f->mayMatch(line, portable)) << length << " " << at;
            }
        }
    }
    EXPECT_FALSE(LiteralPrefilter::over({"Deadlock", "ab"}));  // too short a text to pay
    EXPECT_FALSE(LiteralPrefilter::over({}));
}

// The set with its prefilter judges as its patterns one by one: random lines of the patterns' own
// texts cut and joined, so that many nearly match.
TEST(LiteralPrefilter, ASetWithItJudgesAsItsPatternsDo) {
    const std::vector<std::string> patterns = {"Deadlock victim \\d+",
                                               "Broken pipe",
                                               "Out of (memory|swap)",
                                               "ACT\\.IN full",
                                               "colou?r ok",
                                               "Zeit\xfc"
                                               "ber"};
    PatternSet set;
    ASSERT_TRUE(PatternSet::compile(patterns, PatternBudget{}, set).empty());
    RE2::Options latin1;
    latin1.set_encoding(RE2::Options::EncodingLatin1);
    std::vector<std::unique_ptr<RE2>> alone;
    for (const auto& p : patterns) alone.push_back(std::make_unique<RE2>(p, latin1));
    const std::vector<std::string> pieces = {"Deadlock", " victim ", "42",     "Broken", " pipe",  "Out of ",
                                             "memory",   "swap",     "ACT.IN", " full",  "colour", "color",
                                             " ok",      "Zeit\xfc", "ber",    "x",      " "};
    std::mt19937 random(7);
    int matched = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string line;
        const int parts = std::uniform_int_distribution<int>(0, 6)(random);
        for (int k = 0; k < parts; ++k) {
            const std::string& piece = pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(random)];
            const size_t cut = std::uniform_int_distribution<size_t>(0, piece.size())(random);
            line += std::uniform_int_distribution<int>(0, 3)(random) == 0 ? piece.substr(0, cut) : piece;
        }
        bool expected = false;
        for (const auto& re : alone) expected |= RE2::PartialMatch(line, *re);
        matched += expected;
        ASSERT_EQ(set.match(line) == PatternSet::Verdict::Match, expected) << line;
    }
    EXPECT_GT(matched, 500);  // the lines are no mere misses
}

}  // namespace
}  // namespace vigilog::testing
