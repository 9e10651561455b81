// The operator's rules from the drop-in files, applied by vigilog-scan: its `errors` and `ignore`
// patterns, its age limit and its ranges, per entry.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "scan_fixture.h"

namespace vigilog::testing {
namespace {

namespace fs = std::filesystem;

// Writes rules into a drop-in folder and scans with them. Without a --state-dir a run keeps no
// position and reads the log from its start, so one test can reuse the same file names for many
// cases.
class RulesProcessTest : public ScanFixture {
protected:
    std::string folder = dir.file("Setup.d");
    // The result of mkdir is ignored because the folder may be there from an earlier call; after a
    // test has removed the folder, this makes it again. Reusing a name replaces that file's rules,
    // while another name adds a second file beside it.
    void drop(const std::string& name, const std::string& text) {
        ::mkdir(folder.c_str(), 0755);
        writeFile(folder + "/" + name, text);
    }
    // The options in `more` come after the fixed ones. The fixed --at keeps the age of the log
    // lines the same however late the test runs.
    ProcessResult run(int entry, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--entry", std::to_string(entry), "--at", kAt};
        args.insert(args.end(), more.begin(), more.end());
        return scan(args);
    }
};

// Each case sets one log against one set of rules and expects a status and an error count. The
// cases share their file names, so every round has to write both the log and the rules anew.
TEST_F(RulesProcessTest, AnEntrysRulesDecideItsErrorsItsAgeAndItsStatus) {
    const std::string old = "12/22/2026 09:00:00";  // an hour before the run: past the 40 minutes
    struct Case {
        const char* what;
        std::string type;
        std::vector<std::string> lines;
        std::string rules;  // the body of [entry.1]
        std::vector<std::string> args;
        // Status 0 means nothing tripped, 1 a warning, 2 critical or a stale log. With no range
        // given, one error is enough for 1. Two errors stay within `warning = 5` but lie outside
        // `critical = 1`. Where -c 5 replaces the entry's critical range, two errors end at 0, so
        // a given range also takes the place of that default.
        int exitStatus;
        // Counted whatever the ranges make of it: `warning = 5` expects status 0 with 2 errors,
        // while the stale log expects status 2 with none.
        long errors;
    };
    // In `^.{19}Upstream` the 19 characters are the date and time in front of the text, as in
    // "12/22/2026 09:00:00". The age limit is reached at equality: lines ten minutes old are stale
    // at 10 and fresh at 11. The pattern for the byte fc is escaped twice, once for C++ and once
    // for TOML, so that the regex sees a single backslash. The log text with that byte is split
    // into two literals because the b and e after it would be read as further hex digits.
    const std::vector<Case> cases = {
        {"ignore silences a type's text",
         "Orch",
         {orchLine("Failed to connect to the spare"), orchLine("Failed to post.")},
         "ignore = [\"to the spare$\"]",
         {},
         1,
         1},
        {"ignore wins over errors",
         "Orch",
         {orchLine("Upstream gone away"), orchLine("Upstream gone for good")},
         "errors = [\"^.{19}Upstream\"]\nignore = [\"for good\"]",
         {},
         1,
         1},
        {"errors make a line an error",
         "Orch",
         {orchLine("Upstream gone"), orchLine("Posted.")},
         "errors = [\"Upstream\"]",
         {},
         1,
         1},
        {"errors heed the age of the line",
         "Orch",
         {orchLine("Upstream gone", old), orchLine("Posted.")},
         "errors = [\"Upstream\"]",
         {},
         0,
         0},
        {"errors heed Scan all days",
         "Orch",
         {orchLine("Upstream gone", old), orchLine("Posted.")},
         "errors = [\"Upstream\"]",
         {"--all-days"},
         1,
         1},
        {"errors heed Critical errors only",
         "Orch",
         {orchLine("Upstream gone")},
         "errors = [\"Upstream\"]",
         {"--critical-only"},
         0,
         0},
        {"errors heed the type's shortest entry",
         "Orch",
         {"Upstream gone", orchLine("Posted.")},
         "errors = [\"Upstream\"]",
         {},
         0,
         0},
        {"errors on a Replicator log", "Repl", {kReplStamp + "Replication halted"}, "errors = [\"halted\"]", {}, 1, 1},
        {"errors on a SQL Server log",
         "SqlSvr",
         {"DBCC CHECKDB line 1 Deadlock victim"},
         "errors = [\"Deadlock\"]",
         {},
         1,
         1},
        {"a pattern's byte is a character",
         "Orch",
         {orchLine("Fehler: Zeit\xfc"
                   "berschreitung")},
         "errors = [\"Zeit\\\\xfcber\"]",
         {},
         1,
         1},
        // The lines are ten minutes old.
        {"an age limit of 10 makes the log stale", "Orch", {orchLine("Posted.")}, "age_limit_minutes = 10", {}, 2, 0},
        {"an age limit of 11 keeps it fresh", "Orch", {orchLine("Posted.")}, "age_limit_minutes = 11", {}, 0, 0},
        {"an age limit replaces --repl-delay",
         "Repl",
         {kReplStamp + "Replicated 10 rows"},
         "age_limit_minutes = 30",
         {"--repl-delay", "5"},
         0,
         0},
        {"errors of an age within the entry's limit",
         "Orch",
         {orchLine("Upstream gone", old)},
         "errors = [\"Upstream\"]\nage_limit_minutes = 90",
         {},
         1,
         1},
        {"the entry's warning range",
         "Orch",
         {orchLine("Failed to a"), orchLine("Failed to b")},
         "warning = 5",
         {},
         0,
         2},
        {"the entry's critical range",
         "Orch",
         {orchLine("Failed to a"), orchLine("Failed to b")},
         "critical = \"1\"",
         {},
         2,
         2},
        {"-c wins over the entry's critical",
         "Orch",
         {orchLine("Failed to a"), orchLine("Failed to b")},
         "critical = 1",
         {"-c", "5"},
         0,
         2},
        {"-w leaves the entry's critical",
         "Orch",
         {orchLine("Failed to a"), orchLine("Failed to b")},
         "critical = 1",
         {"-w", "5"},
         2,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setEntry(1, c.type, "a.log", "a.txt", "SRV-01");
        writeConfig();
        writeLog("a.log", c.lines);
        drop("10-rules.toml", "[entry.1]\n" + c.rules + "\n");
        const auto r = run(1, c.args);
        EXPECT_EQ(r.exitStatus, c.exitStatus) << r.out << r.err;
        EXPECT_EQ(figure(r, "errors"), c.errors) << r.out;
    }
}

// Takes the result file of a run without rules, swaps the error text in it, and expects a run with
// an `errors` pattern to produce exactly that file.
TEST_F(RulesProcessTest, AnErrorsMatchIsRecordedAsTheTypesTextsAreAndRangesShowInThePerformanceData) {
    // The same log twice, once with a type's text and once with the operator's: the records differ
    // only in that text.
    const std::vector<std::string> types = {"Orch", "SqlSvr", "BdwSvr"};
    for (const std::string& type : types) {
        SCOPED_TRACE(type);
        setEntry(1, type, "a.log", "a.txt", "SRV-01");
        writeConfig();
        // Clears the rules of the previous type, so that the first scan below judges by the type's
        // own texts.
        fs::remove_all(folder);
        // Two errors with ordinary lines around them; the numbers 42 and 43 tell their records
        // apart.
        auto lines = [](const std::string& text) {
            return std::vector<std::string>{orchLine("Posted."), orchLine("Posted again."), orchLine(text + " 42"),
                                            orchLine("Posted."), orchLine(text + " 43")};
        };
        writeLog("a.log", lines("Failed to post"));
        ASSERT_EQ(run(1).exitStatus, 1);
        std::string expected = readFile(dir.file("a.txt"));
        // Searching from the start each time ends because the new text does not contain the old
        // one. Both are 14 characters long, so nothing else in the records shifts.
        for (size_t at; (at = expected.find("Failed to post")) != std::string::npos;)
            expected.replace(at, 14, "Zapped my post");
        writeLog("a.log", lines("Zapped my post"));
        // The range ~:1 has no lower bound and ends at 1, so two errors fall outside it and give a
        // warning, while they stay within the critical range up to 4. The performance data repeats
        // both ranges as written.
        drop("10-rules.toml", "[entry.1]\nerrors = [\"Zapped\"]\nwarning = \"~:1\"\ncritical = 4\n");
        const auto r = run(1);
        EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.firstLine(), "| errors=2;~:1;4;0 ")) << r.out;
        EXPECT_EQ(readFile(dir.file("a.txt")), expected);
    }
}

// The nested repetition can divide a run of a's in exponentially many ways, and the b at the end
// makes all of them fail, which is the worst case for a matcher that backtracks.
TEST_F(RulesProcessTest, APathologicalPatternOnAHundredThousandBytesIsJudgedAndMatchesNothing) {
    setEntry(1, "Orch", "a.log", "a.txt", "SRV-01");
    writeConfig();
    writeLog("a.log", {orchLine(std::string(100000, 'a') + "b"), orchLine("Posted.")});
    drop("10-rules.toml", "[entry.1]\nerrors = [\"(a+)+$\"]\n");
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        // The long line alone is over 24 times the split size, so with three jobs the split points
        // fall inside it.
        const auto r = run(1, {"--jobs", jobs, "--split-size", "4096"});
        EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
        EXPECT_EQ(figure(r, "errors"), 0) << r.out;
        EXPECT_EQ(figure(r, "failures"), 0) << r.out;
    }
}

// The sequential run provides the expected result file; the split run has to reproduce it byte for
// byte.
TEST_F(RulesProcessTest, TheSplitScanJudgesWithTheEntrysRulesAndWritesWhatTheSequentialScanWrites) {
    setEntry(1, "Orch", "a.log", "a.txt", "SRV-01");
    writeConfig();
    std::vector<std::string> lines;
    // Of the numbers 0 to 5999, seven leave 5 when divided by 997 (5, 1002, up to 5987), five
    // leave 7 by 1231 and four leave 9 by 1499, with no number in two groups. The middle group is
    // ignored as known, which leaves 7 + 4 = 11 errors.
    for (int i = 0; i < 6000; ++i) {
        const std::string n = std::to_string(i);
        lines.push_back(orchLine(i % 997 == 5    ? "Upstream gone " + n
                                 : i % 1231 == 7 ? "Failed to post " + n + " (known)"
                                 : i % 1499 == 9 ? "Failed to post " + n
                                                 : "Posted " + n));
    }
    writeLog("a.log", lines);
    drop("10-rules.toml", "[entry.1]\nerrors = [\"Upstream\"]\nignore = [\"known\"]\n");
    const auto sequential = run(1, {"--jobs", "1"});
    ASSERT_EQ(figure(sequential, "errors"), 7 + 4) << sequential.out;
    const std::string expected = readFile(dir.file("a.txt"));
    // About 190 KB of log in pieces of 4096 bytes makes dozens of pieces, so errors and the lines
    // around them land in different ones.
    const auto split = run(1, {"--jobs", "4", "--split-size", "4096"});
    EXPECT_EQ(figure(split, "errors"), 11) << split.out;
    EXPECT_EQ(readFile(dir.file("a.txt")), expected);
}

// A problem in the drop-in files stops the run before it scans, also when the problem belongs to
// an entry that was not asked for.
TEST_F(RulesProcessTest, ADropInProblemMakesTheRunUnknownNamingIt) {
    setEntry(1, "Orch", "a.log", "a.txt", "SRV-01");
    writeConfig();
    writeLog("a.log", {orchLine("Failed to post.")});
    drop("10-rules.toml", "[entry.1]\nerrors = [\"(\"]\n[entry.2]\nwarning = \"x\"\n");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--entry", "1"}, {"--all"}}) {
        const auto r = scan(args);
        EXPECT_EQ(r.exitStatus, 3) << r.out;
        EXPECT_TRUE(startsWith(r.firstLine(), "VIGILOG UNKNOWN - ")) << r.out;
        EXPECT_TRUE(contains(r.firstLine(), folder + "/10-rules.toml:2: errors: pattern \"(\": missing ): (")) << r.out;
        EXPECT_TRUE(contains(r.firstLine(), "1 more")) << r.out;
        EXPECT_FALSE(fs::exists(dir.file("a.txt")));
    }
}

// Walks one state folder through rules added, rewritten and removed. A change of the patterns
// makes the stored position worthless, since lines before it were judged by other rules.
TEST_F(RulesProcessTest, ChangedRulesRescanTheLogWholeAndOtherEntriesKeepTheirPositions) {
    const std::string stateDir = dir.file("state");
    setEntry(1, "Orch", "a.log", "a.txt", "SRV-01");
    setEntry(2, "Orch", "b.log", "b.txt", "SRV-02");
    writeConfig();
    writeLog("a.log", {orchLine("Upstream gone"), orchLine("Posted.")});
    writeLog("b.log", {orchLine("Posted.")});
    auto runWithState = [&](int entry) { return run(entry, {"--state-dir", stateDir}); };
    ASSERT_EQ(runWithState(1).exitStatus, 0);
    // Kept for the comparison at the end. The line break in front of "rules " makes the search
    // match at the start of a line.
    const std::string withoutRules = readFile(stateDir + "/entry-1.state");
    EXPECT_FALSE(contains(withoutRules, "\nrules ")) << withoutRules;

    // Rules for another entry change nothing for this one: its settings are what they were.
    drop("10-rules.toml", "[entry.2]\nerrors = [\"Upstream\"]\n[entry.1]\nwarning = 3\n");
    // The entry's own file section changes as well, but by a warning range, which affects the
    // status and not which lines are errors, so the position stays valid.
    auto r = runWithState(1);
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_FALSE(contains(r.err, "full scan")) << r.err;
    EXPECT_EQ(figure(r, "lines"), 0) << r.out;

    drop("10-rules.toml", "[entry.1]\nerrors = [\"Upstream\"]\n");
    // "Upstream gone" lies before the stored position; without the full scan the new pattern would
    // miss it.
    r = runWithState(1);
    EXPECT_TRUE(contains(r.err, "other rules for the entry from the drop-in files")) << r.err;
    EXPECT_TRUE(contains(r.err, "full scan")) << r.err;
    EXPECT_EQ(r.exitStatus, 1) << r.out;
    EXPECT_EQ(figure(r, "errors"), 1) << r.out;
    EXPECT_TRUE(contains(readFile(stateDir + "/entry-1.state"), "\nrules ")) << readFile(stateDir + "/entry-1.state");

    // The same rules again, in another file: the position holds.
    fs::remove(folder + "/10-rules.toml");
    drop("20-other.toml", "[entry.1]\nerrors = [ \"Upstream\" ]  # as before\n");
    r = runWithState(1);
    EXPECT_FALSE(contains(r.err, "full scan")) << r.err;
    // The rules are compared by what they say: another file name, other spacing and a comment make
    // no difference.
    EXPECT_EQ(figure(r, "lines"), 0) << r.out;

    // Rules taken away: a scan from the start again, as without them.
    fs::remove_all(folder);
    r = runWithState(1);
    EXPECT_TRUE(contains(r.err, "full scan")) << r.err;
    EXPECT_EQ(figure(r, "errors"), 0) << r.out;
    // As it was, but for when it was written: the clock --at starts goes on in whole seconds.
    auto withoutTime = [](std::string text) { return std::regex_replace(text, std::regex("scanned-at [^\n]*\n"), ""); };
    EXPECT_EQ(withoutTime(readFile(stateDir + "/entry-1.state")), withoutTime(withoutRules));
}

}  // namespace
}  // namespace vigilog::testing
