/*
 * Runs a Frm1 form through whole scans against scripted surroundings and compares the section it
 * leaves in the result file, line by line. The fixture's start() writes a log and a configuration,
 * builds a fresh form on a ScriptedHost with a fake clock and a FaultEnv, and StartBut_Click()
 * then runs the scan to its end before it returns. A test therefore acts in the middle of a scan
 * only from host hooks, which run at numbered yields or while a dialog is up. Arrangements that
 * touch the form, the clock or the faults must follow start(), because it resets all three. In
 * these tests Clear_Click() is the operator's Stop, which closes the section normally, while
 * StopBut_Click() is Quit Program, which ends the program.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <map>

#include "core/frm1.h"
#include "support/config_fixture.h"
#include "support/fault_env.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

// These strings are matched byte for byte, spelling and trailing blanks included. The first three
// are only beginnings, since a date and time can follow them, and go through startsWith();
// kOrchEnd is a complete line and is compared whole.
const std::string kHeaderStart = "------------------------------=======SCANNING STARTED  ";
const std::string kFooterStart = "#T--------------=======SCANNING ENDED  ";
const std::string kInterrupted = "--------------=======SCANNING INTERUPTED  ";
const std::string kOrchEnd = "#1-=-=-=-=- ";

// An all-days Orchestrator line: the detector needs no time stamp then.
std::string orchLine(int n, bool error) {
    // The text follows the stamp without a blank: orchLine(5, true) gives "12/22/2026
    // 09:00:00Failed to reach queue 5.". The number makes each line distinct, so a record that
    // shows the wrong neighbour fails the comparison.
    return "12/22/2026 09:00:00" + std::string(error ? "Failed to reach queue " : "Queue ok, all fine here ") +
           std::to_string(n) + ".";
}

// A string shorter than the prefix compares unequal, and position 0 is valid even in an empty
// string, so no length check is needed.
bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// A line of a result file, or a mark that it is missing, so that a short file fails the test cleanly.
std::string at(const std::vector<std::string>& lines, size_t i) { return i < lines.size() ? lines[i] : "<missing>"; }

// Counting kHeaderStart gives the number of passes only when Check3 is on, because without append
// a later pass replaces the earlier section.
long countStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return startsWith(l, prefix); });
}

// Holds the surroundings of one form and the hooks into its run. A test may call start() several
// times to go through a table of cases; each call replaces the form but keeps the directory and
// the files in it.
class ScanLoopTest : public ::testing::Test {
protected:
    // Must stay the first member: the paths below are initialised from it in declaration order.
    // For the same reason frm comes after env and host, so that the form is destroyed before what
    // it was given to use.
    TempDir dir;
    FaultEnv env;  // the files the form opens go through it
    std::string cfg = dir.file("Setup.cfg");
    std::string log = dir.file("server.log");
    std::string result = dir.file("result.txt");
    std::string log2 = dir.file("second.log");
    std::string result2 = dir.file("second-result.txt");
    ScriptedHost host;
    std::unique_ptr<Frm1> frm;
    // The key is the yield number counted from 1. start() does not empty the map, so a test that
    // loops over cases has to overwrite or clear its entries. They are consulted only through the
    // hook start() installs; a test that assigns its own host.onYield switches them off.
    std::map<int, std::function<void()>> atYield;  // operator actions at chosen yields

    // Leaves an idle form with entry 1 in use, set for one pass without append. The configuration
    // has to be on disk before Form_Load() and the environment has to be in place before it too.
    // Not reset here are host.events, the message and retry hooks, and the queued answers.
    void start(const std::string& type, const std::vector<std::string>& lines, bool allDays = true) {
        std::string text;
        // The last line is terminated as well, so a log of N lines has exactly N line ends and no
        // unfinished tail. Tests that compute byte offsets count 2 bytes for each line end.
        for (const auto& l : lines) text += l + "\r\n";
        writeFile(log, text);
        ConfigValues v;
        // All 40 entries are filled with blanks before 1 and 2 get their values, so the
        // configuration is complete and only these two name files.
        for (int i = 1; i <= 40; ++i) v.entries[i] = {"", "", "", ""};
        v.entries[1] = {log, type, result, "SRV1"};
        v.entries[2] = {log2, "Orch", result2, "SRV2"};
        writeFile(cfg, canonicalConfig(v));
        // One hour after the stamp orchLine() uses. With allDays false such a line is old, which
        // is why most tests keep the default.
        host.fakeClock.set(2026, 12, 22, 10, 0, 0);
        host.yields = 0;
        host.restedSeconds = 0;
        host.shown.clear();
        // A form replaced in the middle of a case loop must not leave the pass detector believing
        // that a pass is still open.
        inPass_ = false;
        env.heal();
        frm = std::make_unique<Frm1>(host, cfg);
        frm->files().useEnv(env);
        frm->Form_Load();
        frm->controls.Check2.Value = 0;  // one pass unless a test asks for more
        frm->Check2_Click();
        frm->controls.Check4.Value = allDays ? 1 : 0;
        // Looks the yield up with find() so that yields without an action add no empty function to
        // the map, which would throw when called.
        host.onYield = [this](int n) {
            auto it = atYield.find(n);
            if (it != atYield.end()) it->second();
        };
    }

    std::vector<std::string> resultLines() { return crLfLines(readFile(result)); }

    // The lines of a section between the pass header and the closing lines.
    static std::vector<std::string> body(const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (size_t i = 4; i < lines.size(); ++i) {
            if (startsWith(lines[i], kFooterStart) || lines[i] == "#0 No Errors Found") break;
            out.push_back(lines[i]);
        }
        return out;
    }

    // True once per pass, at the first yield that sees both files open.
    bool passStartedNow() {
        // Detects the change from closed to open, so it has to be called at every yield: if the
        // yields between two passes were left out, the second pass would look like the first going
        // on. That is why callers put it on the left of an && and never behind another condition.
        const bool open = frm->state.nOpenFiles == 11;
        const bool started = open && !inPass_;
        inPass_ = open;
        return started;
    }
    bool inPass_ = false;

    // Yield numbers: 1 after the run start, 2 after the pass header, 2 + k at line step k.
    static int lineStepYield(int k) { return 2 + k; }
};

// The eight lines are 4 of header, "#0 No Errors Found" and 3 closing ones, with the footer at
// index 6. Other tests rely on this layout when they expect 8 lines from a pass that finds
// nothing.
TEST_F(ScanLoopTest, EmptyLogTakesOneLineStepAndWritesTheEightLineSection) {
    start("Orch", {});
    frm->StartBut_Click();
    const auto& c = frm->controls;
    // A step counts itself before it finds the log at its end, so an empty log shows 1 and not 0.
    // The blank in front stands where a negative number has its sign.
    EXPECT_EQ(c.LineNr.text(), " 1");
    EXPECT_EQ(c.StatusDisp.Text, "Scanning Completed  0 errors found");
    EXPECT_EQ(c.StatusRobot.BackColor, palette::kLightYellow);
    const auto lines = resultLines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_TRUE(startsWith(lines[0], kHeaderStart));
    EXPECT_EQ(lines[2], "Scanning File: " + log);
    EXPECT_EQ(lines[3], "Server       : SRV1");
    EXPECT_EQ(lines[4], "#0 No Errors Found");
    EXPECT_TRUE(startsWith(lines[6], kFooterStart));
    EXPECT_EQ(frm->state.nOpenFiles, 0);
    EXPECT_GE(host.restedSeconds, 1.0) << "the one-second pause at the end of the log";
    // Back to idle.
    EXPECT_TRUE(c.StartBut.Enabled);
    EXPECT_TRUE(c.ChgLogFileNm.Enabled);
    EXPECT_FALSE(c.Clear.Enabled);
    EXPECT_EQ(c.Label14.Caption, " ");
    EXPECT_FALSE(frm->scanRunning());
}

// Ten lines give 13 different texts: two forms of zero, which differ only in their blanks and mark
// yields 1 and 2, then " 1" to " 11" for the ten lines and the step that meets the end of the log.
TEST_F(ScanLoopTest, LogOfNLinesTakesNPlusOneLineSteps) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 10; ++i) lines.push_back(orchLine(i, false));
    start("Orch", lines);
    std::vector<std::string> shown;  // LineNr at each yield where it changed
    host.onYield = [&](int) {
        const std::string now = frm->controls.LineNr.text();
        if (shown.empty() || shown.back() != now) shown.push_back(now);
    };
    frm->StartBut_Click();
    ASSERT_EQ(shown.size(), 13u);
    EXPECT_EQ(shown[0], "   0");
    EXPECT_EQ(shown[1], " 0 ");
    EXPECT_EQ(shown[2], " 1");
    EXPECT_EQ(shown[12], " 11");
    EXPECT_EQ(frm->controls.LineNr.text(), " 11");
}

// The record waits for the line after the error, so that the error can stand in the middle. Each
// further error line puts it off again: errors on 5, 6 and 7 give one record at step 8 that shows
// 6, 7 and 8, centred on the last of them.
TEST_F(ScanLoopTest, OrchestratorRecordShowsTheErrorLineBetweenItsNeighbours) {
    const struct {
        std::vector<int> errorLines;
        int recordAtStep;
        std::vector<int> shownLines;
    } cases[] = {
        {{5}, 6, {4, 5, 6}},
        {{5, 6, 7}, 8, {6, 7, 8}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.recordAtStep);
        std::vector<std::string> lines;
        for (int i = 1; i <= 10; ++i)
            lines.push_back(orchLine(i, std::find(k.errorLines.begin(), k.errorLines.end(), i) != k.errorLines.end()));
        start("Orch", lines);
        // The result lines a pass writes wait to go out together: a line written is one more waiting.
        std::vector<size_t> sizeAtYield;
        int redAtStep = 0;
        host.onYield = [&](int n) {
            sizeAtYield.push_back(frm->files().linesWaiting(frm->state.nResultFileNo));
            if (!redAtStep && frm->controls.StatusDisp.BackColor == palette::kLightRed) redAtStep = n - 3;
        };
        frm->StartBut_Click();
        EXPECT_EQ(redAtStep, k.errorLines.front());
        // The record appears between the yield of its line step and the next one.
        const int step = k.recordAtStep;
        // The vector counts from 0 and yields from 1, hence the - 1. For step 6 this compares the
        // entries of yields 8 and 9, between which the record is written; the next check compares
        // yields 7 and 8, where nothing may be added yet.
        EXPECT_LT(sizeAtYield[lineStepYield(step) - 1], sizeAtYield[lineStepYield(step + 1) - 1]);
        EXPECT_EQ(sizeAtYield[lineStepYield(step - 1) - 1], sizeAtYield[lineStepYield(step) - 1]);

        const auto all = resultLines();
        const std::vector<std::string> expected = {
            " " + std::to_string(k.shownLines[0]) + " " + lines[k.shownLines[0] - 1],
            " " + std::to_string(k.shownLines[1]) + " " + lines[k.shownLines[1] - 1],
            " " + std::to_string(k.shownLines[2]) + " " + lines[k.shownLines[2] - 1], kOrchEnd};
        EXPECT_EQ(body(all), expected);
        // A pass that wrote a record must not also claim that it found nothing.
        EXPECT_EQ(std::count(all.begin(), all.end(), "#0 No Errors Found"), 0);
        // Index 8 follows from 4 header lines, 3 record lines and kOrchEnd. The three adjacent
        // errors share one record, yet the status below counts each of them.
        EXPECT_TRUE(startsWith(at(all, 8), kFooterStart));
        EXPECT_EQ(frm->controls.StatusDisp.Text,
                  "Scanning Completed  " + std::to_string(k.errorLines.size()) + " errors found");
    }
}

TEST_F(ScanLoopTest, ErrorOnTheFirstLineAfterStartUpShowsTheHistoryStartValue) {
    start("Orch", {orchLine(1, true), orchLine(2, false), orchLine(3, false)});
    frm->StartBut_Click();
    const std::vector<std::string> expected = {" 0  ", " 1 " + orchLine(1, true), " 2 " + orchLine(2, false), kOrchEnd};
    EXPECT_EQ(body(resultLines()), expected);
}

TEST_F(ScanLoopTest, PendingRecordIsWrittenBeforeTheClosingLinesWhenTheLogEnds) {
    start("Orch", {orchLine(1, false), orchLine(2, false), orchLine(3, true)});
    frm->StartBut_Click();
    const auto all = resultLines();
    const std::vector<std::string> expected = {" 1 " + orchLine(1, false), " 2 " + orchLine(2, false),
                                               " 3 " + orchLine(3, true), kOrchEnd};
    EXPECT_EQ(body(all), expected);
    EXPECT_TRUE(startsWith(at(all, 8), kFooterStart));
}

// The same release at the end of the log, with only one line to show. The two places before it are
// numbered 0 and -1 and hold the history's start value; the minus sign takes the place of the
// leading blank.
TEST_F(ScanLoopTest, PendingRecordInAShortLogNumbersDownToZeroAndBelow) {
    start("Orch", {orchLine(1, true)});
    frm->StartBut_Click();
    const std::vector<std::string> expected = {"-1  ", " 0  ", " 1 " + orchLine(1, true), kOrchEnd};
    EXPECT_EQ(body(resultLines()), expected);
}

// The entry is 61 minutes old by the fake clock. The timeout line takes the place of "#0 No Errors
// Found" at index 4, so the section keeps its 8 lines.
TEST_F(ScanLoopTest, TimeoutAtTheEndOfTheLogIsReportedBeforeTheFooter) {
    // Today-only mode: the last entry is an hour old.
    start("Orch", {"12/22/2026 08:59:00  Queue ok, all fine here."}, false);
    frm->StartBut_Click();
    const auto& c = frm->controls;
    EXPECT_EQ(c.StatusDisp.Text, "Timeout Error (server may have stopped)");
    EXPECT_EQ(c.StatusDisp.BackColor, palette::kLightRed);
    const auto all = resultLines();
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(at(all, 4), "#2 Timeout Error ? (Server may have stopped)!!!!!");
    EXPECT_TRUE(startsWith(at(all, 6), kFooterStart));
    EXPECT_GE(host.restedSeconds, 1.0);
}

TEST_F(ScanLoopTest, RunEndingAtNinePmEndsTheProgramWithTheFilesClosed) {
    start("Orch", {orchLine(1, false)});
    // Has to follow start(), which sets the clock to 10:00. The pause at the end of the log moves
    // 20:59:59 to 21:00:00, so the hour read at the end of the run is 21 although the run began
    // before it.
    host.fakeClock.set(2026, 12, 22, 20, 59, 59);  // the one-second pause carries the run past 21:00
    // The second value of RunEnd is 0 here and where Quit Program ends the program; the tests that
    // answer Abort expect 1.
    EXPECT_EQ(frm->StartBut_Click(), (RunEnd{true, 0}));
    EXPECT_EQ(frm->state.nOpenFiles, 0);
    EXPECT_TRUE(startsWith(resultLines().back(), "12/22/2026"));
    // The footer is the last line but one, because a line with the date and time closes the
    // section.
    EXPECT_TRUE(startsWith(resultLines()[resultLines().size() - 2], kFooterStart));
}

// Uses the configured delay of 5 minutes. Both start times are taken at the same point of their
// pass, so the difference is the full cycle: 1 second of pause at the end of the log and 300
// seconds of wait.
TEST_F(ScanLoopTest, ContinuousScanningWaitsTheDelayBetweenPassesUntilStopped) {
    start("Orch", {orchLine(1, false)});
    frm->controls.Check2.Value = 1;
    frm->controls.Check3.Value = 1;  // append, so that both sections stay
    std::vector<double> passStarts;
    int yellowYields = 0;
    host.onYield = [&](int) {
        const auto& c = frm->controls;
        if (passStartedNow()) {
            passStarts.push_back(host.fakeClock.monotonicSeconds());
            if (passStarts.size() == 2) frm->Clear_Click();
        }
        // The yellow colour is sampled at yields because the wait between passes is over by the
        // time StartBut_Click() returns.
        if (c.StatusRobot.BackColor == palette::kLightYellow) ++yellowYields;
    };
    frm->StartBut_Click();
    ASSERT_EQ(passStarts.size(), 2u);
    EXPECT_NEAR(passStarts[1] - passStarts[0], 301.0, 1.0);  // 1 s pause + 300 s wait
    EXPECT_GT(yellowYields, 0);
    const auto all = resultLines();
    EXPECT_EQ(countStarting(all, kHeaderStart), 2);
    EXPECT_EQ(countStarting(all, kFooterStart), 2);
    EXPECT_FALSE(frm->scanRunning());
}

TEST_F(ScanLoopTest, StopDuringAPassFinishesTheLineStepAndSkipsTheWait) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 10; ++i) lines.push_back(orchLine(i, false));
    start("Orch", lines);
    frm->controls.Check2.Value = 1;
    atYield[lineStepYield(4)] = [&] {
        frm->Clear_Click();
        EXPECT_EQ(frm->controls.Label14.Caption, "Program Stopping");
        EXPECT_FALSE(frm->controls.StartBut.Enabled) << "one run at a time";
    };
    frm->StartBut_Click();
    const auto all = resultLines();
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(at(all, 4), "#0 No Errors Found");
    EXPECT_TRUE(startsWith(at(all, 6), kFooterStart));
    EXPECT_EQ(frm->controls.LineNr.text(), " 4");
    EXPECT_LT(host.restedSeconds, 1.0) << "no end-of-log pause and no re-scan wait";
    EXPECT_EQ(frm->state.nOpenFiles, 0);
    EXPECT_TRUE(frm->controls.StartBut.Enabled);
    EXPECT_EQ(frm->controls.Label14.Caption, " ");
}

// At yield 2 no line step has run. One still does, which is why LineNr ends at " 1"; the checked
// box must not turn the end of this pass into another one.
TEST_F(ScanLoopTest, StopAtTheYieldAfterThePassHeaderPrevailsOverScanContinuously) {
    start("Orch", {orchLine(1, false), orchLine(2, false)});
    frm->controls.Check2.Value = 1;
    atYield[2] = [&] { frm->Clear_Click(); };
    frm->StartBut_Click();
    EXPECT_EQ(frm->controls.LineNr.text(), " 1");
    EXPECT_LT(host.restedSeconds, 1.0);
    EXPECT_FALSE(frm->scanRunning());
}

// The hour test at the end of the run applies also when Stop ended the wait. Started at 20:00:00
// the program goes idle; started at 20:59:55 the pause and 10 seconds of wait bring it to about
// 21:00:06, and the program ends.
TEST_F(ScanLoopTest, StopDuringTheWaitEndsItAtOnceAndTheRunEndsAsAfterTheWait) {
    struct Case {
        const char* name;
        int minute, second;  // the run starts at 20:mm:ss; the Stop comes 10 s into the wait
        bool programEnds;
    };
    for (const Case& c : {Case{"before 21:00", 0, 0, false}, Case{"at 21:00 or later", 59, 55, true}}) {
        SCOPED_TRACE(c.name);
        start("Orch", {orchLine(1, false)});
        host.fakeClock.set(2026, 12, 22, 20, c.minute, c.second);
        frm->controls.Check2.Value = 1;
        bool stopped = false;
        double stoppedAt = 0;
        host.onYield = [&](int) {
            // More than 11 rested seconds are the 1 second pause plus 10 of the wait. The test for
            // closed files keeps the hook out of the pass itself, and the flag makes it click only
            // once.
            if (!stopped && frm->state.nOpenFiles == 0 && host.restedSeconds > 11) {
                stopped = true;
                stoppedAt = host.fakeClock.monotonicSeconds();
                frm->Clear_Click();
            }
        };
        if (c.programEnds) {
            EXPECT_TRUE(frm->StartBut_Click().programEnded);
        } else {
            frm->StartBut_Click();
            EXPECT_TRUE(frm->controls.StartBut.Enabled);
            EXPECT_TRUE(frm->controls.ChgLogFileNm.Enabled);
            EXPECT_FALSE(frm->controls.Clear.Enabled);
            EXPECT_EQ(frm->controls.Label14.Caption, " ");
        }
        ASSERT_TRUE(stopped);
        // Almost 290 seconds of the wait are left when Stop is clicked, so half a second separates
        // ending at once from waiting on.
        EXPECT_LT(host.fakeClock.monotonicSeconds() - stoppedAt, 0.5) << "the wait went on after Stop";
        EXPECT_EQ(countStarting(resultLines(), kHeaderStart), 1);
        EXPECT_FALSE(frm->scanRunning());
    }
}

// Stop cuts short the re-scan wait alone: the pause at the end of the log keeps its second.
TEST_F(ScanLoopTest, StopDuringTheEndOfLogPauseLetsThePauseRunItsSecond) {
    start("Orch", {orchLine(1, false)});
    frm->controls.Check2.Value = 1;
    double stoppedAt = -1;
    host.onYield = [&](int) {
        // This combination picks out the pause: the end of the log has set nStopRequest while both
        // files are still open. The start value -1 means not clicked yet, since 0 could be a real
        // clock reading.
        if (stoppedAt < 0 && frm->state.nStopRequest == 1 && frm->state.nOpenFiles == 11) {
            stoppedAt = host.fakeClock.monotonicSeconds();
            frm->Clear_Click();
        }
    };
    frm->StartBut_Click();
    ASSERT_GE(stoppedAt, 0);
    EXPECT_NEAR(host.fakeClock.monotonicSeconds() - stoppedAt, 1.0, 0.05);
    EXPECT_EQ(countStarting(resultLines(), kHeaderStart), 1);
}

// After Stop the box still toggles, but only the next Start Scanner reads it.
TEST_F(ScanLoopTest, ScanContinuouslyToggledAfterStopLeavesTheRunEnding) {
    start("Orch", {orchLine(1, false)});
    frm->controls.Check2.Value = 1;
    frm->controls.Check3.Value = 1;  // append: a further pass would show
    // Without a delay a further pass would follow at once, and append would keep its header beside
    // the first, so the count of one header is a real check.
    frm->controls.ScanDelay.Text = "0";
    bool toggled = false;
    host.onYield = [&](int) {
        if (toggled || frm->state.nStopRequest != 1 || frm->state.nOpenFiles != 11) return;
        toggled = true;
        frm->Clear_Click();
        // Tries both positions and ends on checked, the one that would carry the run on.
        // nContinuous has to stay 0 after each click until the run is over; afterwards the same
        // click sets it to 1.
        for (int16_t value : {0, 1}) {
            frm->controls.Check2.Value = value;
            frm->Check2_Click();
            EXPECT_EQ(frm->state.nContinuous, 0);
        }
    };
    frm->StartBut_Click();
    ASSERT_TRUE(toggled);
    EXPECT_EQ(countStarting(resultLines(), kHeaderStart), 1);
    EXPECT_FALSE(frm->scanRunning());
    frm->Check2_Click();  // idle again: the box is the operator's once more
    EXPECT_EQ(frm->state.nContinuous, 1);
}

// The status text is copied while the box is up, because the steps after it overwrite the text.
// Closing the box must not take back the finding, so the report still has one record and no "#0 No
// Errors Found".
TEST_F(ScanLoopTest, StopOnErrorWaitsForTheOperatorAndKeepsTheFindingInTheReport) {
    start("Orch", {orchLine(1, false), orchLine(2, true), orchLine(3, false)});
    frm->controls.Check1.Value = 1;
    frm->Check1_Click();
    std::string statusAtBox;
    host.onMessage = [&](const ScriptedHost::Shown&) { statusAtBox = frm->controls.StatusDisp.Text; };
    frm->StartBut_Click();
    const auto boxes = host.shownOfKind("message");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].prompt, "Press to continue");
    EXPECT_EQ(boxes[0].title, "");
    EXPECT_EQ(statusAtBox, "Error Found !!");
    const auto all = resultLines();
    EXPECT_EQ(std::count(all.begin(), all.end(), "#0 No Errors Found"), 0) << "an acknowledged finding still counts";
    EXPECT_EQ(std::count(all.begin(), all.end(), kOrchEnd), 1);
}

// Result lines are normally held back and written together, so this pins down that they go out
// before the box opens. The 7 lines are the 4 of the header, "#1" and the two arrow lines; "three"
// is not needed, as this type writes its record at the error line itself.
TEST_F(ScanLoopTest, TheResultFileHoldsTheRecordsWhilePressToContinueWaits) {
    const std::string e = "12/22/2026 09:00:00Failed to open the queue.";
    start("SqlSvr", {"one", e, "three"});
    frm->controls.Check1.Value = 1;
    frm->Check1_Click();
    std::vector<std::string> onDiskAtBox;
    host.onMessage = [&](const ScriptedHost::Shown&) { onDiskAtBox = resultLines(); };
    frm->StartBut_Click();
    ASSERT_EQ(host.shownOfKind("message").size(), 1u);
    ASSERT_EQ(onDiskAtBox.size(), 7u) << ::testing::PrintToString(onDiskAtBox);
    EXPECT_TRUE(startsWith(onDiskAtBox[0], kHeaderStart));
    EXPECT_EQ(std::vector<std::string>(onDiskAtBox.begin() + 4, onDiskAtBox.end()),
              (std::vector<std::string>{"#1", " 1 --> one", " 2 --> " + e}));
}

TEST_F(ScanLoopTest, ClosingThePressToContinueBoxLeavesTimeDispAsItsLineStepWroteIt) {
    start("Orch", {orchLine(1, false), orchLine(2, true), orchLine(3, false)});
    frm->controls.Check1.Value = 1;
    frm->Check1_Click();
    std::string atBox, afterBox;
    int boxYield = -1;
    host.onMessage = [&](const ScriptedHost::Shown&) {
        atBox = frm->controls.TimeDisp.text();
        // Remembers the yield count at the box so that the very next yield can be recognised. The
        // clock then moves 90 seconds, so a TimeDisp rewritten on closing the box would show a
        // different time from the one kept in atBox.
        boxYield = host.yields;
        host.fakeClock.advance(90);  // the operator reads the line for a minute and a half
    };
    host.onYield = [&](int n) {
        if (boxYield >= 0 && n == boxYield + 1) afterBox = frm->controls.TimeDisp.text();
    };
    frm->StartBut_Click();
    ASSERT_FALSE(atBox.empty());
    EXPECT_EQ(afterBox, atBox) << "only a pass start and a line step write the time";
    EXPECT_NE(frm->controls.TimeDisp.text(), atBox) << "the next line step shows its own reading";
}

// Every setting given is the opposite of what the window shows, so a value taken from a control by
// mistake breaks one of the checks below. The delay text is not a number, so reading it would
// bring up a retry dialog.
TEST_F(ScanLoopTest, GivenSettingsDecideTheScanWhateverTheControlsShow) {
    start("Orch", {orchLine(1, true), orchLine(2, false)}, false);
    writeFile(result, "an earlier pass\r\n");
    frm->controls.Check2.Value = 1;  // the window would scan on and on, empty the file, judge ages,
    frm->controls.Check3.Value = 0;  // and count nothing
    frm->controls.Check5.Value = 1;
    frm->controls.ScanDelay.Text = "not a number";
    ScanSettings settings;
    settings.continuous = false;
    settings.append = true;
    settings.allDays = true;
    settings.criticalOnly = false;
    frm->useSettings(settings);
    frm->StartBut_Click();
    const auto all = resultLines();
    EXPECT_EQ(at(all, 0), "an earlier pass") << "appended";
    EXPECT_EQ(countStarting(all, kHeaderStart), 1) << "one pass";
    EXPECT_EQ(frm->state.dErrorCount, 1) << "an old stamp judged on all days, its text counted";
    EXPECT_TRUE(host.shownOfKind("retry").empty()) << "the delay's text is not read";
}

// useSettings() changes the file in use at once, before the run starts. Entry 1 still names the
// old file, so its absence afterwards shows that the pass did not open it.
TEST_F(ScanLoopTest, TheResultFileTheSettingsNameIsTheOneEachPassWrites) {
    start("Orch", {orchLine(1, true), orchLine(2, false)});
    const std::string other = dir.file("given-result.txt");
    ScanSettings settings;
    settings.resultFile = other;
    frm->useSettings(settings);
    EXPECT_EQ(frm->state.sCurResult, other) << "the file in use is the one given";
    frm->StartBut_Click();
    EXPECT_FALSE(std::filesystem::exists(result)) << "the entry's own result file is left alone";
    const auto lines = crLfLines(readFile(other));
    EXPECT_EQ(at(lines, 2), "Scanning File: " + log);
    EXPECT_EQ(countStarting(lines, kHeaderStart), 1);

    // Settings that name none keep the file in use.
    ScanSettings unnamed;
    frm->useSettings(unnamed);
    EXPECT_EQ(frm->scanSettings().resultFile, other);
}

TEST_F(ScanLoopTest, APacerThatAsksForAStopEndsTheRunAsQuitProgramDoesAndTheRunSaysSo) {
    start("Orch", {orchLine(1, false), orchLine(2, true), orchLine(3, false), orchLine(4, false)});
    // The operator and the pass events are the scripted host's; only the pace is another's.
    class StoppingPacer final : public Pacer {
    public:
        explicit StoppingPacer(const Clock& clock) : clock_(clock) {}
        const Clock& clock() const override { return clock_; }
        // Returning true is the request to stop. The count is raised before it is compared, so
        // stopAt = 0 matches no yield and the form can be loaded and set up undisturbed.
        bool yield() override { return ++yields == stopAt; }
        // Lets no time pass. The run is meant to end at a yield, so it needs no rest to move the
        // clock.
        void rest(double) override {}
        int yields = 0, stopAt = 0;

    private:
        const Clock& clock_;
    } pacer(host.fakeClock);
    // A second form beside the fixture's idle frm. It uses the log and configuration that start()
    // wrote, but none of start()'s control settings, so these are repeated below.
    Frm1 form(host, pacer, host, cfg);
    form.Form_Load();
    form.controls.Check2.Value = 0;
    form.Check2_Click();
    form.controls.Check4.Value = 1;
    pacer.stopAt = lineStepYield(3);  // line 2 is pending, line 3 not read yet
    EXPECT_EQ(form.StartBut_Click(), (RunEnd{true, 0}));
    const auto all = resultLines();
    // The 4 header lines, 3 record lines, kOrchEnd and the interruption line. Neither a footer nor
    // a closing time follows, which sets this apart from Stop.
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(at(all, 7), kOrchEnd);
    EXPECT_TRUE(startsWith(at(all, 8), kInterrupted));
    EXPECT_EQ(form.state.nOpenFiles, 0);
}

// Quit must not lose an error that is still waiting for its next line. The record is written with
// what has been read, so it shows 0, 1 and 2 with the error last, and the interruption line comes
// after it.
TEST_F(ScanLoopTest, QuitProgramDuringAPassEndsTheSectionWithTheInterruptionLine) {
    start("Orch", {orchLine(1, false), orchLine(2, true), orchLine(3, false), orchLine(4, false)});
    atYield[lineStepYield(3)] = [&] { frm->StopBut_Click(); };  // line 2 is pending, line 3 not read yet
    EXPECT_EQ(frm->StartBut_Click(), (RunEnd{true, 0}));
    const auto all = resultLines();
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(at(all, 4), " 0  ");
    EXPECT_EQ(at(all, 5), " 1 " + orchLine(1, false));
    EXPECT_EQ(at(all, 6), " 2 " + orchLine(2, true));
    EXPECT_EQ(at(all, 7), kOrchEnd);
    EXPECT_TRUE(startsWith(at(all, 8), kInterrupted));
    EXPECT_EQ(frm->state.nOpenFiles, 0);
}

// The threads that judge ahead read the log the pass reads, however the pass ends: never a closed
// descriptor, or another file given its number.
TEST_F(ScanLoopTest, TheSkipsOfAPassEndWhileItsLogIsStillOpen) {
    // Stands in for the planned skips and reports on its own destruction. It skips nothing: at()
    // gives null for every position, so the pass reads each line itself.
    struct Skips final : LineSkips {
        Skips(RandomAccessFile log, std::vector<bool>& openAtEnd) : log(std::move(log)), openAtEnd(openAtEnd) {}
        // Reads the first 10 bytes of the log, the date "12/22/2026", and notes whether they came
        // back. With the log already closed the bytes would not match and the entry would be
        // false.
        ~Skips() override { openAtEnd.push_back(log.bytesAt(0, 10) == orchLine(1, false).substr(0, 10)); }
        const LineSkip* at(uint64_t) override { return nullptr; }
        std::string datedLine(const LineSkip&) override { return {}; }
        RandomAccessFile log;
        std::vector<bool>& openAtEnd;
    };
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "Quit Program during the pass" : "the pass to the log's end");
        start("Orch", {orchLine(1, false), orchLine(2, false), orchLine(3, false), orchLine(4, false)});
        std::vector<bool> openAtEnd;
        // Set again in each round, because start() has built a new form that knows nothing of the
        // earlier planner. Exactly one true is expected: one object for the pass, destroyed before
        // the log is closed.
        frm->planSkipsWith([&](const SkipRequest& r) { return std::make_unique<Skips>(*r.log, openAtEnd); });
        if (quit) atYield[lineStepYield(3)] = [&] { frm->StopBut_Click(); };
        frm->StartBut_Click();
        atYield.clear();
        EXPECT_EQ(openAtEnd, std::vector<bool>{true});
    }
}

// These records are written at the error line, with the lines before it and none after. SqlSvr
// opens with "#1" and BdwSvr has no such mark; in the four-line BdwSvr case only the two lines
// before the error appear. A short log shows just the lines it has, unlike the Orchestrator
// record, which numbers below 1.
TEST_F(ScanLoopTest, SqlServerAndBdwRecordsShowTheErrorLineInItsContext) {
    const std::string e = "12/22/2026 09:00:00Failed to open the queue.";
    const struct {
        const char* type;
        std::vector<std::string> lines;
        std::vector<std::string> expected;
    } cases[] = {
        {"SqlSvr", {"one", "two", e, "four"}, {"#1", " 1 --> one", " 2 --> two", " 3 --> " + e}},
        {"SqlSvr", {e}, {"#1", " 1 --> " + e}},
        {"BdwSvr",
         {"l1 is a longer line.....", "l2 is a longer line.....", "l3", e},
         {" 2 --> l2 is a longer line.....", " 3 --> l3", " 4 --> " + e}},
        {"BdwSvr", {"first line is long enough", e}, {" 1 --> first line is long enough", " 2 --> " + e}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.type) + " " + std::to_string(k.lines.size()));
        start(k.type, k.lines);
        frm->StartBut_Click();
        const auto all = resultLines();
        EXPECT_EQ(body(all), k.expected);
        EXPECT_EQ(std::count(all.begin(), all.end(), "#0 No Errors Found"), 0);
        EXPECT_EQ(frm->state.sLine2, " ") << "the history is not shifted for this type";
    }
}

// The second line says "Failed" and is still no finding, since the text is not judged for this
// type. Its stamp is 30 seconds before the fake clock, so it is not too old either.
TEST_F(ScanLoopTest, ReplicatorLinesAreShownAndJudgedForAgeOnly) {
    start("Repl", {" 12/22/26 9:59:00 AM  replication ok", " 12/22/26 9:59:30 AM  Failed to replicate"});
    frm->StartBut_Click();
    EXPECT_EQ(frm->controls.ErrMsgDisp.text(), " 12/22/26 9:59:30 AM  Failed to replicate");
    EXPECT_EQ(at(resultLines(), 4), "#0 No Errors Found");
    EXPECT_EQ(frm->state.nTimedOut, 0);
}

// 547 minutes are 32820 seconds, just past the 16-bit limit of 32767, while 546 minutes would be
// 32760. Retry repeats the step with the same text and fails the same way; Ignore leaves the wait
// out, so the second pass follows at once.
TEST_F(ScanLoopTest, ReScanDelayOfFiveHundredFortySevenMinutesFailsTheWaitStep) {
    start("Orch", {orchLine(1, false)});
    frm->controls.Check2.Value = 1;
    frm->controls.ScanDelay.Text = "547";
    int passes = 0;
    host.onYield = [&](int) {
        if (passStartedNow() && ++passes == 2) frm->Clear_Click();
    };
    host.retryAnswers = {RetryAnswer::Retry, RetryAnswer::Ignore};
    frm->StartBut_Click();
    const auto dialogs = host.shownOfKind("retry");
    ASSERT_EQ(dialogs.size(), 2u) << "Retry fails again, Ignore skips the wait";
    EXPECT_EQ(dialogs[0].title, "File Timeout        Server Nr  1            SRV1");
    EXPECT_EQ(dialogs[0].prompt, "   Server : SRV1");
    EXPECT_EQ(passes, 2);
    EXPECT_LT(host.restedSeconds, 10.0) << "the next pass started at once";
}

TEST_F(ScanLoopTest, DelayTextOutOfRangeAtStartShowsTheRetryDialog) {
    start("Orch", {});
    frm->controls.ScanDelay.Text = "40000";
    // Each place that reads the delay fails by itself and asks once. Three answers are used,
    // because an empty log has a single line step, and the fourth is a spare. The delay stays at
    // the 5 minutes from before.
    host.retryAnswers = {RetryAnswer::Ignore, RetryAnswer::Ignore, RetryAnswer::Ignore, RetryAnswer::Ignore};
    frm->StartBut_Click();
    EXPECT_EQ(host.shownOfKind("retry").size(), 3u);  // run start, pass start, the one line step
    EXPECT_EQ(frm->state.nScanDelay, 5) << "Ignore keeps the previous delay";
}

// The section goes out in two writes of 4 lines. The first fails, fails again on Retry and is
// dropped on Ignore; the second fails once and is dropped. That makes three dialogs and an empty
// file, and the run still ends normally with its files closed.
TEST_F(ScanLoopTest, AResultFileThatTakesNoWriteGoesToTheRetryDialogAndIgnoreLeavesTheLinesOut) {
    start("Orch", {});
    env.failWrite(result, 1, ENOSPC, INT_MAX);
    // The header goes out as the pass begins, the other 4 lines as the file is closed: Retry fails
    // again, Ignore leaves out what waits.
    host.retryAnswers = {RetryAnswer::Retry, RetryAnswer::Ignore, RetryAnswer::Ignore};
    frm->StartBut_Click();
    const auto dialogs = host.shownOfKind("retry");
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_NE(
        dialogs[0].prompt.find("   Server : SRV1\n   Not written: 4 lines of the result file, from \"" + kHeaderStart),
        std::string::npos)
        << dialogs[0].prompt;
    EXPECT_NE(dialogs[2].prompt.find("Not written: 4 lines of the result file, from \"#0 No Errors Found\""),
              std::string::npos)
        << dialogs[2].prompt;
    EXPECT_EQ(readFile(result), "");
    EXPECT_EQ(frm->state.nOpenFiles, 0);
    EXPECT_FALSE(frm->scanRunning());
}

// After a partial write the file must end at a whole line. The 5 bytes of the second line are
// taken back, so Retry writes that line from its beginning and does not repeat the first, while
// Ignore drops the 3 lines that are left.
TEST_F(ScanLoopTest, AGatheredWriteBrokenOffInALineKeepsTheWholeLinesAndRetryWritesOnFromTheFirstNotWritten) {
    const struct {
        RetryAnswer answer;
        std::vector<std::string> afterFirst;  // the file's lines after its first
    } cases[] = {
        {RetryAnswer::Retry,
         {"12/22/2026 10:00:00 AM", "Scanning File: ", "Server       : SRV1", "#0 No Errors Found"}},
        {RetryAnswer::Ignore, {"#0 No Errors Found"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer == RetryAnswer::Retry ? "Retry" : "Ignore");
        start("Orch", {});
        const std::string first =
            "------------------------------=======SCANNING STARTED  12/22/2026 10:00:00 "
            "AM=======------------------------------";
        // The header's one write puts its first line and 5 bytes of the second, then the disk is full.
        env.failWrite(result, 1, ENOSPC, 1, first.size() + 2 + 5);
        host.retryAnswers = {c.answer};
        frm->StartBut_Click();
        const auto dialogs = host.shownOfKind("retry");
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_NE(dialogs[0].prompt.find("\n   Not written: 3 lines of the result file, from \"12/22/2026 "
                                         "10:00:00 AM\""),
                  std::string::npos)
            << dialogs[0].prompt;
        const auto lines = resultLines();
        // The 4 are the first line, the line after "#0 No Errors Found", the footer and the
        // closing time. Retry gives 4 + 4 = 8, the full section; Ignore gives 1 + 4 = 5.
        ASSERT_EQ(lines.size(), c.afterFirst.size() + 4) << readFile(result);
        EXPECT_EQ(lines[0], first);
        for (size_t k = 0; k < c.afterFirst.size(); ++k)
            EXPECT_TRUE(startsWith(lines[1 + k], c.afterFirst[k])) << k << ": " << lines[1 + k];
        EXPECT_TRUE(startsWith(lines[lines.size() - 2], kFooterStart)) << readFile(result);
        EXPECT_EQ(frm->state.nOpenFiles, 0);
    }
}

TEST_F(ScanLoopTest, AbortInTheLoopsDialogEndsTheProgramWithoutFurtherLines) {
    start("Orch", {});
    env.failWrite(result, 1, ENOSPC, INT_MAX);
    host.retryAnswers = {RetryAnswer::Abort};
    EXPECT_EQ(frm->StartBut_Click(), (RunEnd{true, 1}));
    // freeFile() gives the lowest number not in use, so 1 means that no file still holds it.
    EXPECT_EQ(frm->files().freeFile(), 1) << "the files are closed as the program ends";
}

// Here the disk works again after one failure, so closing the file could write the lines that
// wait. The file must stay empty all the same: Abort discards them.
TEST_F(ScanLoopTest, AbortOnAFailedGatheredWriteLeavesItsLinesOutThoughTheDiskRecovers) {
    start("Orch", {});
    env.failWrite(result, 1, ENOSPC);  // the header's write fails once
    host.retryAnswers = {RetryAnswer::Abort};
    EXPECT_EQ(frm->StartBut_Click(), (RunEnd{true, 1}));
    EXPECT_EQ(readFile(result), "");
}

TEST_F(ScanLoopTest, AFailedReadOfLineNGoesToTheRetryDialogAndRetryReadsThatLine) {
    const std::vector<std::string> lines = {orchLine(1, false), orchLine(2, false), orchLine(3, true),
                                            orchLine(4, false)};
    start("Orch", lines);
    // The disk fails twice where line 3 begins, then reads again.
    env.failReadsFrom(log, lines[0].size() + lines[1].size() + 4, EIO, 2);
    host.retryAnswers = {RetryAnswer::Retry, RetryAnswer::Retry};
    frm->StartBut_Click();
    const auto dialogs = host.shownOfKind("retry");
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].title, "File Timeout        Server Nr  1            SRV1");
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "file log " + log + " 5"), 2)
        << ::testing::PrintToString(host.events);
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "error 3"), 1) << "line 3 judged once";
    EXPECT_EQ(frm->controls.StatusDisp.Text, "Scanning Completed  1 errors found");
    // Four lines and the end step make 5, so the two repeated reads did not count as steps of
    // their own.
    EXPECT_EQ(frm->controls.LineNr.text(), " 5");
}

// The hook calls the handler directly and so gets past the disabled button. The handler itself has
// to turn the call away, or a second run would start inside the first.
TEST_F(ScanLoopTest, StartScannerDuringARunIsIgnored) {
    start("Orch", {orchLine(1, false), orchLine(2, false)});
    atYield[lineStepYield(1)] = [&] { frm->StartBut_Click(); };
    frm->StartBut_Click();
    EXPECT_EQ(countStarting(resultLines(), kHeaderStart), 1);
}

TEST_F(ScanLoopTest, TypeButtonChangesTheDetectorFromTheNextLine) {
    const std::string e = "12/22/2026 09:00:00Failed to open the queue.";
    start("Orch", {e, e, e});
    atYield[lineStepYield(2)] = [&] { frm->Option3_Click(); };  // SqlSvr from line 2 on
    frm->StartBut_Click();
    const auto all = resultLines();
    EXPECT_EQ(std::count(all.begin(), all.end(), "#1"), 2);
    EXPECT_EQ(std::count(all.begin(), all.end(), kOrchEnd), 1);
}

TEST_F(ScanLoopTest, ArrowRecordAfterAChangeOfTypeStillShowsTheLinesBeforeIt) {
    const std::string e = "12/22/2026 09:00:00Failed to open the queue.";
    const std::string a = orchLine(1, false), b = orchLine(2, false);
    for (const int option : {3, 4}) {
        SCOPED_TRACE(option);
        start("Orch", {a, b, e});
        atYield[lineStepYield(3)] = [&] { option == 3 ? frm->Option3_Click() : frm->Option4_Click(); };
        frm->StartBut_Click();
        std::vector<std::string> expected = {" 1 --> " + a, " 2 --> " + b, " 3 --> " + e};
        if (option == 3) expected.insert(expected.begin(), "#1");
        EXPECT_EQ(body(resultLines()), expected);
    }
}

TEST_F(ScanLoopTest, ArrowRecordAfterABriefSpellOfOrchestratorShowsTheLinesTrulyBeforeIt) {
    const std::string e = "12/22/2026 09:00:00Failed to open the queue.";
    const std::string a = orchLine(1, false), b = orchLine(2, false);
    start("SqlSvr", {a, b, e});
    atYield[lineStepYield(2)] = [&] { frm->Option1_Click(); };  // line 2 only is judged as Orchestrator
    atYield[lineStepYield(3)] = [&] { frm->Option3_Click(); };
    frm->StartBut_Click();
    EXPECT_EQ(body(resultLines()), (std::vector<std::string>{"#1", " 1 --> " + a, " 2 --> " + b, " 3 --> " + e}));
}

// The yield of step s shows what step s - 1 left in the box, so sampling starts at step 2 and goes
// to n + 1. For the SqlSvr log that is 6 samples and one after the pass: the start text once, then
// the error line six times.
TEST_F(ScanLoopTest, ErrorMessageBoxShowsAtEveryYieldTheLineItWasLastGiven) {
    const std::string e = "12/22/2026 09:00:00Failed to open the queue.";
    const std::string none = " errors will be shown here ";
    const struct {
        const char* type;
        std::vector<std::string> lines;
        std::vector<std::string> shown;  // at the yields of line steps 2 .. n + 1, then after the pass
    } cases[] = {
        // Every line is shown as it is judged.
        {"Orch", {"a", "b", e}, {"a", "b", e, e}},
        {"BdwSvr", {"a", "b", e}, {"a", "b", e, e}},
        {"Repl", {"a", "b", "c"}, {"a", "b", "c", "c"}},
        // Only an error line is shown: it stays while it moves back through the context lines and drops
        // out of them.
        {"SqlSvr", {"one", e, "three", "four", "five", "six"}, {none, e, e, e, e, e, e}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.type);
        start(k.type, k.lines);
        std::vector<std::string> shown;
        for (size_t step = 2; step <= k.lines.size() + 1; ++step)
            atYield[lineStepYield(static_cast<int>(step))] = [&] { shown.push_back(frm->controls.ErrMsgDisp.text()); };
        frm->StartBut_Click();
        shown.push_back(frm->controls.ErrMsgDisp.text());
        EXPECT_EQ(shown, k.shown);
        // The actions refer to this round's shown, which is gone in the next round, so they must
        // not stay in the map.
        atYield.clear();
    }
}

TEST_F(ScanLoopTest, ContextLinesAreForgottenAtEveryPassStart) {
    const std::string e = "12/22/2026 09:00:00Failed to open the queue.";
    start("SqlSvr", {"first line of the log", e});
    frm->controls.Check2.Value = 1;
    frm->controls.Check3.Value = 1;
    frm->controls.ScanDelay.Text = "0";
    int passes = 0;
    host.onYield = [&](int) {
        // Unchecking the box during the second pass lets that pass finish by itself, so its
        // section is complete and can be compared with the first.
        if (passStartedNow() && ++passes == 2) frm->controls.Check2.Value = 0;  // this pass is the last
    };
    frm->StartBut_Click();
    const auto all = resultLines();
    // Both passes show the same two lines; the second does not reach back into the first.
    const std::vector<std::string> record = {"#1", " 1 --> first line of the log", " 2 --> " + e};
    // body() stops at the first footer, so this checks the first pass only. The second section is
    // cut out below by searching from index 1, past the first header.
    EXPECT_EQ(body(all), record);
    const auto secondHeader =
        std::find_if(all.begin() + 1, all.end(), [](auto& l) { return startsWith(l, kHeaderStart); });
    const std::vector<std::string> second(secondHeader, all.end());
    EXPECT_EQ(body(second), record);
}

TEST_F(ScanLoopTest, StopAfterAnErrorLineStillWritesItsRecord) {
    start("Orch", {orchLine(1, false), orchLine(2, true), orchLine(3, false)});
    atYield[lineStepYield(2)] = [&] { frm->Clear_Click(); };  // line 2 is read in this step
    frm->StartBut_Click();
    const auto all = resultLines();
    const std::vector<std::string> expected = {" 0  ", " 1 " + orchLine(1, false), " 2 " + orchLine(2, true), kOrchEnd};
    EXPECT_EQ(body(all), expected);
    ASSERT_EQ(all.size(), 10u);
    EXPECT_TRUE(startsWith(at(all, 8), kFooterStart));
    EXPECT_EQ(std::count(all.begin(), all.end(), "#0 No Errors Found"), 0);
}

TEST_F(ScanLoopTest, FailedEndOfLogTestRunsTheEndOfLogStepOnIgnore) {
    start("Orch", {orchLine(1, false), orchLine(2, false), orchLine(3, false)});
    // The log's file number stops naming an open file: the end test and the closing of the log fail.
    atYield[lineStepYield(2)] = [&] { frm->files().close(frm->state.nLogFileNo); };
    host.retryAnswers = {RetryAnswer::Ignore, RetryAnswer::Ignore};
    frm->StartBut_Click();
    EXPECT_EQ(host.shownOfKind("retry").size(), 2u);
    EXPECT_EQ(frm->controls.LineNr.text(), " 2") << "the pass ended at the step whose test failed";
    EXPECT_EQ(frm->controls.StatusDisp.Text, "Scanning Completed  0 errors found");
    const auto all = resultLines();
    ASSERT_EQ(all.size(), 8u);
    EXPECT_TRUE(startsWith(at(all, 6), kFooterStart));
}

// The clock says 10:00, so a test that worked would leave the program idle. Ignore on the failed
// test goes on into the branch that ends it, which is why the result is true.
TEST_F(ScanLoopTest, FailedTestOfTheHourAtTheRunEndEndsTheProgramOnIgnore) {
    start("Orch", {orchLine(1, false)});
    host.onYield = [&](int) {
        // After the pass has closed its files, the clock breaks before the run end reads the hour.
        if (frm->state.nOpenFiles == 0 && frm->controls.StatusRobot.BackColor == palette::kLightYellow &&
            frm->controls.StatusDisp.Text.starts_with("Scanning Completed"))
            host.fakeClock.failReadings = true;
    };
    host.retryAnswers = {RetryAnswer::Ignore};
    EXPECT_EQ(frm->StartBut_Click(), (RunEnd{true, 0}));
    EXPECT_EQ(host.shownOfKind("retry").size(), 1u);
}

// The help page is looked for in the directory of the configuration file. Opening it shows no
// dialog, and the pass reads on to its third step, the end of a two-line log.
TEST_F(ScanLoopTest, HelpIndexDuringAPassLeavesThePassGoingOn) {
    start("Orch", {orchLine(1, false), orchLine(2, false)});
    atYield[lineStepYield(1)] = [&] { frm->MnuHlpNdx_Click(); };
    frm->StartBut_Click();
    ASSERT_EQ(host.openedDocuments.size(), 1u);
    EXPECT_EQ(host.openedDocuments[0], dir.file("index.htm"));
    EXPECT_TRUE(host.shown.empty());
    EXPECT_EQ(frm->controls.LineNr.text(), " 3");
    EXPECT_TRUE(startsWith(at(resultLines(), 6), kFooterStart));
}

// The pass under way already has its result file open, so a new name can apply only when the next
// pass opens its own. Both files end with a complete section of 8 lines.
TEST_F(ScanLoopTest, ModifiedResultFileDuringAPassIsWrittenByTheNextPass) {
    start("Orch", {orchLine(1, false)});
    frm->controls.Check2.Value = 1;
    frm->controls.ScanDelay.Text = "0";
    int passes = 0;
    host.onYield = [&](int) {
        if (!passStartedNow()) return;
        if (++passes == 1) {
            host.inputAnswers = {result2, " 22"};
            frm->mnuModCFG_Click(1);
        } else {
            frm->controls.Check2.Value = 0;
        }
    };
    frm->StartBut_Click();
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(resultLines().size(), 8u) << "the first pass finished in its own result file";
    const auto second = crLfLines(readFile(result2));
    ASSERT_EQ(second.size(), 8u);
    EXPECT_EQ(at(second, 2), "Scanning File: " + log);
}

// The run starts at 21:30, so testing the hour between passes would stop it after the first. The
// hour counts only when the run ends, here after the third pass unchecks the box.
TEST_F(ScanLoopTest, ContinuousScanningGoesOnPastNinePmWhileTheBoxStaysChecked) {
    start("Orch", {orchLine(1, false)});
    host.fakeClock.set(2026, 12, 22, 21, 30, 0);
    frm->controls.Check2.Value = 1;
    frm->controls.ScanDelay.Text = "0";
    int passes = 0;
    host.onYield = [&](int) {
        if (passStartedNow() && ++passes == 3) frm->controls.Check2.Value = 0;
    };
    EXPECT_EQ(frm->StartBut_Click(), (RunEnd{true, 0})) << "the run end after 21:00 ends the program";
    EXPECT_EQ(passes, 3);
}

// Moving the scroll bar to 2 chooses the second entry. The first section must name the first log
// throughout, and log, result file and server change together at the next pass.
TEST_F(ScanLoopTest, EntryChosenDuringAPassIsScannedFromTheNextPass) {
    writeFile(log2, orchLine(1, true) + "\r\n" + orchLine(2, false) + "\r\n");
    start("Orch", {orchLine(1, false), orchLine(2, false)});
    frm->controls.Check2.Value = 1;
    frm->controls.ScanDelay.Text = "0";
    int passes = 0;
    host.onYield = [&](int) {
        if (!passStartedNow()) return;
        ++passes;
        if (passes == 1) {
            frm->controls.VScroll1.Value = 2;
            frm->VScroll1_Change();
        } else {
            frm->Clear_Click();
        }
    };
    frm->StartBut_Click();
    EXPECT_EQ(passes, 2);
    const auto first = resultLines();
    EXPECT_EQ(at(first, 2), "Scanning File: " + log) << "the pass under way keeps its files";
    EXPECT_EQ(at(first, 4), "#0 No Errors Found");
    const auto second = crLfLines(readFile(result2));
    EXPECT_EQ(at(second, 2), "Scanning File: " + log2);
    EXPECT_EQ(at(second, 3), "Server       : SRV2");
}

TEST_F(ScanLoopTest, ChangeMenuItemWorksDuringAPassWhileTheButtonIsDisabled) {
    writeFile(log2, orchLine(1, false) + "\r\n");
    start("Orch", {orchLine(1, false), orchLine(2, false)});
    frm->controls.Check2.Value = 1;
    frm->controls.ScanDelay.Text = "0";
    int passes = 0;
    bool buttonDisabled = false;
    host.onYield = [&](int) {
        if (!passStartedNow()) return;
        if (++passes == 1) {
            buttonDisabled = !frm->controls.ChgLogFileNm.Enabled;
            // The answers are taken in the order of the questions: log file, result file, type,
            // server name. Unlike the choice of another entry, this edits the current entry and
            // saves it to the configuration file.
            host.inputAnswers = {log2, result2, "Orch", "EDITED"};
            frm->mnuChgLogFlNm_Click();
        } else {
            frm->Clear_Click();
        }
    };
    frm->StartBut_Click();
    EXPECT_TRUE(buttonDisabled);
    EXPECT_EQ(at(resultLines(), 2), "Scanning File: " + log);
    const auto second = crLfLines(readFile(result2));
    EXPECT_EQ(at(second, 2), "Scanning File: " + log2);
    EXPECT_EQ(at(second, 3), "Server       : EDITED");
    EXPECT_NE(readFile(cfg).find("\r\nEDITED\r\n"), std::string::npos) << "the edit was saved";
    EXPECT_TRUE(frm->controls.ChgLogFileNm.Enabled);
}

TEST_F(ScanLoopTest, LoadConfigurationDuringAPassTakesEffectAtTheNextPass) {
    start("Orch", {orchLine(1, false), orchLine(2, false)});
    ConfigValues v;
    for (int i = 1; i <= 40; ++i) v.entries[i] = {"", "", "", ""};
    v.resultLine = result2;
    v.entries[1] = {log2, "Orch", result2, "SRV1"};
    writeFile(log2, orchLine(1, false) + "\r\n");
    frm->controls.Check2.Value = 1;
    frm->controls.ScanDelay.Text = "0";
    int passes = 0;
    host.onYield = [&](int) {
        if (!passStartedNow()) return;
        if (++passes == 1) {
            // Written only now, so that the first pass runs from the configuration start() made.
            // Loading it during the pass must leave the open files alone.
            writeFile(cfg, canonicalConfig(v));
            frm->mnuLoadCFG_Click();
        } else {
            frm->Clear_Click();
        }
    };
    frm->StartBut_Click();
    EXPECT_EQ(at(resultLines(), 2), "Scanning File: " + log);
    EXPECT_EQ(at(crLfLines(readFile(result2)), 2), "Scanning File: " + log2);
}

// "started" carries both file names and "error" the number of the line. The error is told once,
// before the end of the log, although its record needs one more line.
TEST_F(ScanLoopTest, APassTellsTheHostItsEventsInOrder) {
    start("Orch", {orchLine(1, false), orchLine(2, true), orchLine(3, false)});
    frm->StartBut_Click();
    const std::vector<std::string> expected = {"starting", "started " + log + " " + result, "error 2", "log end",
                                               "ended"};
    EXPECT_EQ(host.events, expected);
}

// Each failure meets Retry and then Abort, so two dialogs appear and the event must come before
// both. The number at its end is the system's error code: 28 for a full disk, 2 for a missing
// file, 21 for a directory read as a file.
TEST_F(ScanLoopTest, AFailedFileIsNamedWithItsRoleBeforeEachDialog) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string event;  // the file event expected before every dialog
    };
    const std::vector<Case> cases = {
        {"a result file that takes no write", [this] { env.failWrite(result, 1, ENOSPC, INT_MAX); },
         "file result " + result + " 28"},
        {"a log that cannot be opened, past its silent retries",
         [this] {
             frm->state.sCurSource = dir.file("missing.log");
             // Takes away the silent retries, so the first failure to open the log goes straight
             // to the dialog.
             frm->state.nMaxRetries = 0;
         },
         "file log " + dir.file("missing.log") + " 2"},
        {"a log that cannot be read", [this] { frm->state.sCurSource = dir.path(); }, "file log " + dir.path() + " 21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start("Orch", {orchLine(1, false)});
        // Has to come after start(), which heals the environment and replaces the form. The events
        // are cleared after it so that only those of the run are counted.
        c.arrange();
        host.events.clear();
        host.retryAnswers = {RetryAnswer::Retry, RetryAnswer::Abort};
        EXPECT_EQ(frm->StartBut_Click(), (RunEnd{true, 1}));
        ASSERT_EQ(host.shownOfKind("retry").size(), 2u);
        EXPECT_EQ(std::count(host.events.begin(), host.events.end(), c.event), 2)
            << ::testing::PrintToString(host.events);
        EXPECT_EQ(std::count_if(host.events.begin(), host.events.end(),
                                [](const std::string& e) { return e.starts_with("file "); }),
                  2);
    }
}

// The form's own steps around the procedures it forwards: a read that fails names the log at once,
// and leaves no mark for a later failure that concerns no file.
TEST_F(ScanLoopTest, AStepAroundAFailedReadNamesTheLogAndLeavesNoMarkBehind) {
    start("Orch", {orchLine(1, false)});
    frm->nOpenLog(log);
    frm->files().close(frm->state.nLogFileNo);  // the read below fails
    host.events.clear();
    host.retryAnswers = {RetryAnswer::Ignore};
    EXPECT_FALSE(frm->step([&] { frm->sGetOneLogLine(frm->state.sCurLine); }));
    ASSERT_EQ(host.events.size(), 1u) << ::testing::PrintToString(host.events);
    EXPECT_TRUE(host.events[0].starts_with("file log " + log + " ")) << host.events[0];

    frm->nOpenLog(log);
    frm->OpenErrorFile();
    // The configuration has entries 1 to 40, so 99 names none and looking up the server fails. The
    // header goes on after Ignore, and the 2 dialogs checked below are the earlier read's and this
    // one.
    frm->state.nCurEntry = 99;  // the header's server line fails, and no file is to blame
    host.events.clear();
    host.retryAnswers = {RetryAnswer::Ignore};
    frm->writePassHeader();
    EXPECT_EQ(host.shownOfKind("retry").size(), 2u);
    EXPECT_TRUE(host.events.empty()) << ::testing::PrintToString(host.events);
}

// A read called outside a step fails with the log named in its failure, and a failure after it that
// concerns no file names none.
TEST_F(ScanLoopTest, AReadThatFailsOutsideAStepNamesTheLogAndNoLaterFailure) {
    start("Orch", {orchLine(1, false)});
    frm->nOpenLog(log);
    frm->files().close(frm->state.nLogFileNo);  // the read below fails
    try {
        frm->sGetOneLogLine(frm->state.sCurLine);
        // Reached only when nothing was thrown. Without it the test would pass silently if the
        // read succeeded.
        ADD_FAILURE() << "the read went through";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.file(), FileRole::Log);
        EXPECT_EQ(failure.path(), log);
    }
    host.events.clear();
    host.retryAnswers = {RetryAnswer::Ignore};
    EXPECT_FALSE(frm->step([] { throw Failure(FailureKind::Overflow, "Overflow"); }));
    EXPECT_EQ(host.shownOfKind("retry").size(), 1u);
    EXPECT_TRUE(host.events.empty()) << ::testing::PrintToString(host.events);
}

// Quit Program clicked while a failed step's dialog is up ends the program there: the step is not run
// again, whatever the dialog then answers.
TEST_F(ScanLoopTest, QuitProgramDuringARetryDialogEndsTheRunWithoutRunningTheStepAgain) {
    const std::vector<std::string> lines = {orchLine(1, false), orchLine(2, false), orchLine(3, false)};
    start("Orch", lines);
    env.failReadsFrom(log, lines[0].size() + 2, EIO, 1);
    host.onRetry = [&](const ScriptedHost::Shown&) { frm->StopBut_Click(); };
    host.retryAnswers = {RetryAnswer::Retry};
    EXPECT_EQ(frm->StartBut_Click(), (RunEnd{true, 0}));
    EXPECT_EQ(frm->programEnded(), 0);
    EXPECT_EQ(host.shownOfKind("retry").size(), 1u);
    const auto all = resultLines();
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(startsWith(all.back(), kInterrupted)) << all.back();
    EXPECT_EQ(frm->state.dLineCount, 2) << "line 2 was never read again";
}

}  // namespace
}  // namespace vigilog::testing
