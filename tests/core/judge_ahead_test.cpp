#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "core/frm1.h"
#include "support/config_fixture.h"
#include "support/counted_skips.h"
#include "support/fault_env.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

// The window's pass judging ahead on its own thread writes what its line step writes: the same result
// file, line counts and found lines, and it does go past lines unread.
class JudgeAheadTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string cfg = dir.file("Setup.cfg");
    std::string log = dir.file("server.log");
    std::string result = dir.file("result.txt");

    struct Outcome {
        std::string result;
        double lines = 0, errors = 0;
        std::vector<std::string> events;
        uint64_t skipsTaken = 0;
        size_t dialogs = 0;
        int yields = 0;
    };

    // One pass over `text` as `type`, judged ahead or line by line; `atYield` runs at every yield.
    Outcome scan(const std::string& type, const std::string& text, bool judgeAhead, bool allDays,
                 const std::function<void(Frm1&)>& atYield = {}, const std::function<void(FaultEnv&)>& faults = {}) {
        writeFile(log, text);
        std::remove(result.c_str());
        ConfigValues v;
        for (int i = 1; i <= 40; ++i) v.entries[i] = {"", "", "", ""};
        v.entries[1] = {log, type, result, "SRV1"};
        writeFile(cfg, canonicalConfig(v));
        ScriptedHost host;
        host.fakeClock.set(2026, 12, 22, 10, 0, 0);
        host.retryAnswers = {RetryAnswer::Abort};
        FaultEnv env;
        if (faults) faults(env);
        Frm1 frm(host, cfg);
        frm.files().useEnv(env);
        frm.Form_Load();
        frm.controls.Check2.Value = 0;  // one pass
        frm.Check2_Click();
        frm.controls.Check4.Value = allDays ? 1 : 0;
        Outcome out;
        frm.planSkipsWith(judgeAhead ? CountedSkips::inlinePlanner(out.skipsTaken) : SkipPlanner{});
        if (atYield) host.onYield = [&](int) { atYield(frm); };
        frm.StartBut_Click();
        out.result = readFile(result);
        out.lines = frm.state.dLineCount;
        out.errors = frm.state.dErrorCount;
        out.events = host.events;
        out.dialogs = host.shownOfKind("retry").size();
        out.yields = host.yields;
        return out;
    }

    static void expectSame(const Outcome& lineByLine, const Outcome& ahead) {
        EXPECT_TRUE(ahead.result == lineByLine.result) << "the result files differ";
        EXPECT_EQ(ahead.lines, lineByLine.lines);
        EXPECT_EQ(ahead.errors, lineByLine.errors);
        EXPECT_EQ(ahead.events, lineByLine.events);
        EXPECT_EQ(ahead.dialogs, lineByLine.dialogs);
        EXPECT_GT(ahead.skipsTaken, 0u) << "the pass went past no line";
    }
};

std::string orchLine(int n, int minute, bool error) {
    const std::string stamp = "12/22/2026 09:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00";
    return stamp + (error ? "Failed to reach queue " : "Queue ok, all fine here ") + std::to_string(n) + ".";
}

// Lines ended by LF, CR LF and lone CRs in turn, so that some CRs fall at the edge of a read.
std::string mixedEndings(int count, const std::function<std::string(int)>& line, bool lastEnded = true) {
    static const char* const kEnds[] = {"\r\n", "\n", "\r", "\r\n\r\n"};
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += line(i);
        if (i < count || lastEnded) text += kEnds[(i * 7) % 4];
    }
    return text;
}

TEST_F(JudgeAheadTest, APassThatJudgesAheadWritesWhatItsLineStepWrites) {
    const std::string sqlError = "12/22/2026 09:00:00Failed to open the queue.";
    const std::string longLine = "12/22/2026 09:00:00 " + std::string((size_t{1} << 20) + 300, 'x');
    const struct {
        const char* what;
        const char* type;
        bool allDays;
        std::string text;
    } cases[] = {
        // Over two of the reader's blocks, so that pieces meet inside the log.
        {"Orchestrator errors now and then, all days", "Orch", true,
         mixedEndings(60000, [](int i) { return orchLine(i, 0, i % 997 == 0 || i == 3); })},
        {"Orchestrator errors in a run, the last line without its end", "Orch", true,
         mixedEndings(
             30000, [](int i) { return orchLine(i, 0, i >= 12000 && i < 12010); }, false)},
        {"Orchestrator lines judged by their age, the newest fresh", "Orch", false,
         mixedEndings(30000, [](int i) { return orchLine(i, i > 29990 ? 59 : 1 + i % 50, i % 4001 == 0); })},
        {"Orchestrator lines judged by their age, all too old", "Orch", false,
         mixedEndings(30000, [](int i) { return orchLine(i, 1 + i % 9, false); })},
        // The first piece not worth judging: the next is left to the line step, the ones after judged again.
        {"errors on every line, then none", "Orch", true,
         mixedEndings(100000, [](int i) { return orchLine(i, 0, i <= 25000); })},
        {"SQL Server errors with their context", "SqlSvr", true,
         mixedEndings(30000, [&](int i) { return i % 1201 == 0 ? sqlError : "quiet line " + std::to_string(i); })},
        {"a line cut at 1 MiB between quiet ones", "Orch", true,
         mixedEndings(60000, [&](int i) { return i == 15000 ? longLine : orchLine(i, 0, false); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome lineByLine = scan(c.type, c.text, false, c.allDays);
        expectSame(lineByLine, scan(c.type, c.text, true, c.allDays));
    }
}

// The window's form judges ahead unless told otherwise: its pass over quiet lines yields for a few of
// them, the line step for every one.
TEST_F(JudgeAheadTest, TheFormJudgesAheadUnlessGivenNoPlanner) {
    const std::string text = mixedEndings(60000, [](int i) { return orchLine(i, 0, i % 9973 == 0); });
    const Outcome lineStep = scan("Orch", text, false, true);
    EXPECT_GE(lineStep.yields, lineStep.lines);
    writeFile(log, text);
    std::remove(result.c_str());
    ConfigValues v;
    for (int i = 1; i <= 40; ++i) v.entries[i] = {"", "", "", ""};
    v.entries[1] = {log, "Orch", result, "SRV1"};
    writeFile(cfg, canonicalConfig(v));
    ScriptedHost host;
    host.fakeClock.set(2026, 12, 22, 10, 0, 0);
    Frm1 frm(host, cfg);
    frm.Form_Load();
    frm.controls.Check2.Value = 0;  // one pass
    frm.Check2_Click();
    frm.controls.Check4.Value = 1;
    frm.StartBut_Click();
    EXPECT_EQ(frm.state.dLineCount, lineStep.lines);
    EXPECT_EQ(frm.state.dErrorCount, lineStep.errors);
    EXPECT_TRUE(readFile(result) == lineStep.result) << "the result files differ";
    EXPECT_LT(host.yields, lineStep.yields / 10) << "the pass stepped through the quiet lines";
}

// Critical errors only at the start: the lines judged ahead count no error text. Once the box is
// cleared mid-pass they are dropped, and the lines from the one in hand on are judged as the box stands.
TEST_F(JudgeAheadTest, ASettingChangedMidPassDropsWhatWasJudgedAhead) {
    std::string text;  // line N is an error when 500 divides N
    for (int i = 1; i <= 40000; ++i) text += orchLine(i, 0, i % 500 == 0) + "\r\n";
    double changedAt = 0;
    const Outcome ahead = scan("Orch", text, true, true, [&](Frm1& frm) {
        if (frm.controls.Check5.Value == 0 && changedAt == 0) frm.controls.Check5.Value = 1;  // from the start
        if (changedAt == 0 && frm.state.dLineCount >= 20000) {
            frm.controls.Check5.Value = 0;
            changedAt = frm.state.dLineCount;
        }
    });
    ASSERT_GT(changedAt, 20000) << "the change fell at the start of a stretch gone past, not at a line read";
    bool changed = false;
    const Outcome lineByLine = scan("Orch", text, false, true, [&](Frm1& frm) {
        if (!changed) frm.controls.Check5.Value = frm.state.dLineCount >= changedAt ? 0 : 1;
        changed = changed || frm.state.dLineCount >= changedAt;
    });
    expectSame(lineByLine, ahead);
    const int errorsFromTheChange = 80 - (static_cast<int>(changedAt) - 1) / 500;
    EXPECT_EQ(ahead.errors, errorsFromTheChange) << "changed at line " << changedAt;
}

// A read the judge ahead makes that fails ends its judging there: the pass reads on line by line and
// meets the failure itself, at the line it meets it at without the judge, or never when its own reads
// go on.
TEST_F(JudgeAheadTest, AFailedReadAheadLeavesTheRestToTheLineStepAndItsDialog) {
    const std::string text = mixedEndings(60000, [](int i) { return orchLine(i, 0, i % 997 == 0); });
    const uint64_t failingFrom = text.size() / 2 + 11;  // in the second piece, inside a line
    const struct {
        const char* what;
        std::function<void(FaultEnv&)> arrange;
        size_t dialogs;
    } cases[] = {
        {"the reads at offsets fail", [&](FaultEnv& env) { env.failReadsAtOffsetsFrom(log, failingFrom, EIO); }, 0},
        {"every read fails from there, and Abort", [&](FaultEnv& env) { env.failReadsFrom(log, failingFrom, EIO); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome lineByLine = scan("Orch", text, false, true, {}, c.arrange);
        EXPECT_EQ(lineByLine.dialogs, c.dialogs);
        expectSame(lineByLine, scan("Orch", text, true, true, {}, c.arrange));
    }
}

}  // namespace
}  // namespace vigilog::testing
