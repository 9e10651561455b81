/*
 * Exercises how the form opens, reads, writes and closes the log and the result file, and what it
 * does when an open fails. Failures add to one count in the form's state; up to 300 pass silently,
 * and from then on each one shows a retry dialog that the scripted host answers. Opening a log
 * sets that count to zero, while opening a result file carries it on, so tests that want a dialog
 * at the first failure set it to 300 after the log is open. A separate tally of open files counts
 * 1 for the log and 10 for the result file. Yield and dialog hooks let a test change files or
 * boxes in the middle of a retry.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/frm1.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

// Notes the retry count at every retry dialog, which shows how many failures went by silently.
class CountingHost : public ScriptedHost {
public:
    // Must point at the form's state before the first dialog, which reads through it unchecked. It
    // is set after construction because the form itself needs the host first.
    const ScannerState* state = nullptr;
    std::vector<int> retryCountAtDialog;
    std::function<void()> atDialog;

    RetryAnswer retryDialog(std::string_view prompt, std::string_view title) override {
        // Noted before the hook runs, so nothing the hook changes can alter the recorded count.
        retryCountAtDialog.push_back(state->nRetryCount);
        if (atDialog) atDialog();
        return ScriptedHost::retryDialog(prompt, title);
    }
};

// The form is declared after the host it is given, so it is built later and destroyed earlier.
// Form_Load is not called, so no configuration is read and SetUp fills in the state by hand.
class FileAccessTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string log = dir.file("server.log");
    std::string result = dir.file("result.txt");
    CountingHost host;
    Frm1 frm{host, "unused.cfg"};

    void SetUp() override {
        host.state = &frm.state;
        // With this limit, failure 300 is the last silent one and failure 301 is the first to ask.
        frm.state.nMaxRetries = 300;
        frm.state.sCurResult = result;
        // The leading blank is part of the value and shows up in the dialog title as a second
        // space after "Server Nr".
        frm.controls.LogFileNr.Text = " 7";
        frm.controls.ServerName.Text = "SRV7";
        writeFile(log, "first\r\nsecond\r\n");
    }

    // Gives the clock reading at each dialog, so the difference between neighbours is the length
    // of the pause after the earlier answer.
    std::vector<double> dialogTimes() const {
        std::vector<double> out;
        for (const auto& s : host.shownOfKind("retry")) out.push_back(s.atMonotonic);
        return out;
    }
};

TEST_F(FileAccessTest, PassOpensTheLogAsOneAndTheResultAsTwoAndTheTallyFollows) {
    auto& s = frm.state;
    EXPECT_EQ(s.nOpenFiles, 0);
    frm.nOpenLog(log);
    EXPECT_EQ(s.nLogFileNo, 1);
    EXPECT_EQ(s.nOpenFiles, 1);
    frm.OpenErrorFile();
    EXPECT_EQ(s.nResultFileNo, 2);
    // The tally is now 1 for the log plus 10 for the result file. The two digits tell which of
    // them is open, not just how many.
    EXPECT_EQ(s.nOpenFiles, 11);

    std::vector<std::string> lines;
    while (!frm.logAtEnd()) {
        frm.sGetOneLogLine(s.sCurLine);
        lines.push_back(s.sCurLine);
    }
    // The CR LF at the end of each line is not part of what is read, and the last one does not
    // yield an extra empty line.
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));

    frm.CloseErrorFile();
    // 11 less 10 leaves the 1 of the log, which is still open.
    EXPECT_EQ(s.nOpenFiles, 1);
    frm.CloseLog();
    EXPECT_EQ(s.nOpenFiles, 0);
    // Number 1 is free again, so closing released the file numbers as well as the tally.
    EXPECT_EQ(frm.files().freeFile(), 1);

    frm.OpenErrorFile();
    // File numbers go by what is free at the time and the tally by the kind of file, so neither
    // can be worked out from the other.
    EXPECT_EQ(s.nResultFileNo, 1) << "alone, the result file gets the lowest number";
    EXPECT_EQ(s.nOpenFiles, 10);
    frm.CloseErrorFile();
    EXPECT_EQ(s.nOpenFiles, 0);
    EXPECT_TRUE(host.shown.empty());
}

TEST_F(FileAccessTest, SecondCloseOfAClosedLogFailsWithoutCountingItAgain) {
    frm.nOpenLog(log);
    frm.CloseLog();
    // The tally is already 0 after the first close. Subtracting again before the failure would
    // leave it at -1.
    EXPECT_THROW(frm.CloseLog(), Failure);
    EXPECT_EQ(frm.state.nOpenFiles, 0);
}

TEST_F(FileAccessTest, MissingLogIsRetriedSilently300TimesThenAsksRetryPausingOneSecondAndIgnoreThree) {
    host.retryAnswers = {RetryAnswer::Retry, RetryAnswer::Ignore, RetryAnswer::Retry, RetryAnswer::Abort};
    const std::string missing = dir.file("missing.log");
    // Returns only once Abort ends the run: 300 silent failures, then one dialog for each of the
    // four scripted answers.
    frm.nOpenLog(missing);
    EXPECT_EQ(frm.programEnded(), 1) << "the open never succeeds, so only Abort ends it";
    // The count is not reset by an answer, so after the first dialog every further failure asks at
    // once.
    EXPECT_EQ(host.retryCountAtDialog, (std::vector<int>{301, 302, 303, 304}));
    const auto t = dialogTimes();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_NEAR(t[1] - t[0], 1.0, 0.021) << "Retry";
    EXPECT_NEAR(t[2] - t[1], 3.0, 0.021) << "Ignore";
    EXPECT_NEAR(t[3] - t[2], 1.0, 0.021) << "Retry";
    EXPECT_EQ(frm.state.nOpenFiles, 0);

    // A log that cannot be opened is reported with the same words as a result file. Error 2 is the
    // system's number for a missing file.
    const std::string text = "Timeout Error   Opening Output File  Error 2 No such file or directory";
    EXPECT_EQ(frm.controls.StatusDisp.Text, text);
    const auto dialog = host.shownOfKind("retry").front();
    EXPECT_EQ(dialog.prompt, text + "   Server : SRV7");
    EXPECT_EQ(dialog.title, "File Timeout        Server Nr  7            SRV7");
}

TEST_F(FileAccessTest, ErrorHandlerAsksOnlyOnceTheSharedBudgetIsSpent) {
    // k failures already counted in this pass leave 300 - k silent ones.
    for (const int k : {0, 1, 299, 300, 301, 5000}) {
        SCOPED_TRACE(k);
        host.shown.clear();
        host.retryAnswers = {RetryAnswer::Retry};
        frm.state.nRetryCount = static_cast<int16_t>(k);
        int silent = 0;
        // Feeds failures in until one of them asks. From 299, one silent failure makes 300 and the
        // next, at 301, shows the dialog.
        while (host.shown.empty()) {
            frm.ErrorHandler(Failure::ofSystem(EACCES));
            if (host.shown.empty()) ++silent;
        }
        // For 301 and 5000 the difference is negative, and max turns it into no silent failures at
        // all.
        EXPECT_EQ(silent, std::max(0, 300 - k));
        EXPECT_GT(host.yields, 0) << "the pause after the answer yields";
        // Cleared so that the next round's check sees only its own yields.
        host.yields = 0;
    }
}

TEST_F(FileAccessTest, SilentRetriesNeitherYieldNorPause) {
    const double start = host.fakeClock.monotonicSeconds();
    // Exactly as many failures as the limit allows, so the last one still sits on the silent side.
    for (int i = 0; i < 300; ++i) frm.ErrorHandler(Failure::ofSystem(ENOENT));
    EXPECT_EQ(host.yields, 0);
    EXPECT_EQ(host.fakeClock.monotonicSeconds(), start);
    EXPECT_TRUE(host.shown.empty());
}

TEST_F(FileAccessTest, RetryCountStartsAgainAtEveryLogOpenAndGoesOnThroughTheResultFileOpen) {
    // The log opens at the first try, so the 0 below shows that opening resets the count even when
    // nothing fails.
    frm.state.nRetryCount = 250;
    frm.nOpenLog(log);
    EXPECT_EQ(frm.state.nRetryCount, 0);
    frm.CloseLog();

    // A log that appears during the pause after the first dialog: its open took 301 failures, so the
    // result file's first failure already asks.
    const std::string late = dir.file("late.log");
    // Neither parent folder exists, so this open fails each time.
    frm.state.sCurResult = dir.file("no/folder/result.txt");
    host.retryAnswers = {RetryAnswer::Retry, RetryAnswer::Abort};
    // The first yield comes in the pause after the first dialog. Until then the file is missing,
    // which uses up the 300 silent tries.
    host.onYield = [&](int) {
        if (!std::filesystem::exists(late)) writeFile(late, "x\r\n");
    };
    frm.nOpenLog(late);
    EXPECT_EQ(frm.state.nOpenFiles, 1);
    frm.OpenErrorFile();
    EXPECT_EQ(frm.programEnded(), 1);
    // 301 comes from the log and 302 from the result file, whose very first failure is already
    // past the limit.
    EXPECT_EQ(host.retryCountAtDialog, (std::vector<int>{301, 302}));
    EXPECT_FALSE(frm.files().isOpen(1)) << "Abort closes the open log as the program ends";
    EXPECT_EQ(frm.files().freeFile(), 1);
}

TEST_F(FileAccessTest, AbortDuringAResultFileRetryEndsTheProgramWithTheLogClosed) {
    frm.nOpenLog(log);
    // Set after the log is open, because opening it puts the count back to 0.
    frm.state.nRetryCount = 300;
    frm.state.sCurResult = dir.path();  // a folder cannot be a result file
    host.retryAnswers = {RetryAnswer::Abort};
    // Abort does not leave the process: the call returns, and the end of the program shows in
    // programEnded().
    frm.OpenErrorFile();
    EXPECT_EQ(frm.programEnded(), 1);
    EXPECT_EQ(frm.controls.StatusDisp.Text, "Timeout Error   Opening Output File  Error 21 Is a directory");
    // The state still holds the number the log had, so it can be used to ask whether that file was
    // closed.
    EXPECT_FALSE(frm.files().isOpen(frm.state.nLogFileNo));
}

TEST_F(FileAccessTest, AppendLogKeepsTheOldContentAndOtherwiseTheFileIsEmptied) {
    const struct {
        int16_t check3;
        bool existing;
        std::string expected;
    } cases[] = {
        {1, true, "old\r\nnew\r\n"},
        {1, false, "new\r\n"},
        {0, true, "new\r\n"},
        {0, false, "new\r\n"},
    };
    for (const auto& c : cases) {
        // Check3 is the Append Log box. The cases cross it with a present and a missing file, and
        // only append with a present file keeps old text.
        SCOPED_TRACE(::testing::Message() << "Check3 " << c.check3 << (c.existing ? " existing" : " missing"));
        ::unlink(result.c_str());
        // The previous round left its own output behind, so the file is removed and, where wanted,
        // written anew with known content.
        if (c.existing) writeFile(result, "old\r\n");
        // Has to be set before the open, which is when the choice between appending and emptying
        // is made.
        frm.controls.Check3.Value = c.check3;
        frm.OpenErrorFile();
        frm.writeResultLine("new");
        frm.CloseErrorFile();
        EXPECT_EQ(readFile(result), c.expected);
    }
}

TEST_F(FileAccessTest, RetriedResultOpenKeepsItsModeButTakesTheCurrentPath) {
    // The folder appears during the pause, with an old file in it; meanwhile the operator unchecks
    // Append Log and points the entry at another result file.
    const std::string folder = dir.file("later");
    const std::string first = folder + "/first.txt";
    const std::string second = folder + "/second.txt";
    frm.controls.Check3.Value = 1;
    frm.state.sCurResult = first;
    // The budget is already spent, so the first failure leads straight to the dialog and its
    // pause.
    frm.state.nRetryCount = 300;
    host.retryAnswers = {RetryAnswer::Ignore};
    host.onYield = [&](int n) {
        // The pause may yield many times. The change is made at the first yield only, so that the
        // old content is written once.
        if (n != 1) return;
        std::filesystem::create_directory(folder);
        writeFile(second, "old\r\n");
        frm.controls.Check3.Value = 0;
        frm.state.sCurResult = second;
    };
    frm.OpenErrorFile();
    frm.writeResultLine("new");
    frm.CloseErrorFile();
    // The mode was fixed when the call began, while the path is read again at each try. Had the
    // box been read again too, the file would hold only the new line.
    EXPECT_EQ(readFile(second), "old\r\nnew\r\n") << "appended, as chosen before the failure";
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_EQ(frm.controls.StatusDisp.Text, "Timeout Error   Opening Output File  Error 2 No such file or directory")
        << "the failure text stays after the retry succeeded";
}

TEST_F(FileAccessTest, QuitDuringARetryPauseClosesWhatTheTallySaysIsOpen) {
    for (const bool logOpen : {false, true}) {
        SCOPED_TRACE(logOpen ? "retried result-file open" : "retried log open");
        // Each round ends its form for good, so it gets a form and a host of its own instead of
        // those of the fixture.
        CountingHost quitHost;
        Frm1 f(quitHost, "unused.cfg");
        quitHost.state = &f.state;
        f.state.nMaxRetries = 300;
        f.state.nRetryCount = 300;
        f.state.sCurResult = dir.file("no/folder/result.txt");
        quitHost.retryAnswers = {RetryAnswer::Retry};
        // Presses Quit Program from inside the pause, while the open that is being retried has not
        // yet returned.
        quitHost.onYield = [&](int) { f.StopBut_Click(); };
        if (logOpen) {
            f.nOpenLog(log);
            // Needed again here, because the successful log open has just set the count to 0.
            f.state.nRetryCount = 300;
            f.OpenErrorFile();
        } else {
            f.nOpenLog(dir.file("missing.log"));
        }
        // Quitting ends with 0 and Abort with 1, which tells the two ways out apart.
        EXPECT_EQ(f.programEnded(), 0) << "Quit Program ended it";
        EXPECT_EQ(f.state.nOpenFiles, 0);
        EXPECT_EQ(f.files().freeFile(), 1);
        // A tally that counted the file still being retried would make the closing fail and could
        // bring up a second dialog.
        EXPECT_EQ(quitHost.shownOfKind("retry").size(), 1u) << "nothing failed while closing";
        EXPECT_FALSE(std::filesystem::exists(dir.file("no"))) << "no result file was written";
    }
}

TEST_F(FileAccessTest, AResultFileAnotherScanWritesIsAFailedOpenAndIsNotEmptiedWhileItIsWritten) {
    writeFile(result, "the other scan's section\r\n");
    FileTable other;
    // A separate file table plays the other scan. The clash is found even though both tables
    // belong to the same process.
    other.openAppend(1, result);  // another scan has the result file open and goes on writing it
    std::string seenAtDialog;
    host.atDialog = [&] {
        // Read before the other side closes, and after 301 failed opens. The text is still whole,
        // so a failed try does not empty the file.
        seenAtDialog = readFile(result);
        other.close(1);  // ... and finishes while the operator reads the box
    };
    host.retryAnswers = {RetryAnswer::Retry};
    frm.nOpenLog(log);
    frm.OpenErrorFile();

    EXPECT_EQ(host.retryCountAtDialog, std::vector<int>{301}) << "300 silent tries, then the retry dialog";
    EXPECT_EQ(seenAtDialog, "the other scan's section\r\n");
    const std::string text = "Timeout Error   Opening Output File  Error 11 the file is being written by another scan";
    EXPECT_EQ(host.shownOfKind("retry").at(0).prompt, text + "   Server : SRV7");
    EXPECT_EQ(frm.state.nOpenFiles, 11);
    // Emptying happens only once the file could be had: the text seen at the dialog is gone after
    // the retry that succeeded.
    EXPECT_EQ(readFile(result), "") << "emptied once it was the pass's alone";
    frm.CloseErrorFile();
    frm.CloseLog();
}

TEST_F(FileAccessTest, ResultFileThatIsALogOrTheConfigurationIsRefusedUntilTheOperatorMendsIt) {
    namespace fs = std::filesystem;
    const std::string cfg = dir.file("Setup.cfg");
    const std::string otherLog = dir.file("other.log");
    writeFile(cfg, "configuration\r\n");
    writeFile(otherLog, "other\r\n");
    // The two links reach a log under another name, one as a second name for the same file and one
    // by pointing to it. Comparing paths as text would miss both, and also the spelling with "/./"
    // below.
    fs::create_hard_link(log, dir.file("hard.log"));
    fs::create_symlink(otherLog, dir.file("soft.log"));
    const struct {
        const char* what;
        std::string result;
        std::string text;
    } cases[] = {
        {"its own log", log, "result file " + log + " is the log " + log},
        {"its own log spelt otherwise", dir.path() + "/./server.log", "is the log " + log},
        {"a hard link to its own log", dir.file("hard.log"), "is the log " + log},
        {"a link to another entry's log", dir.file("soft.log"), "is the log " + otherLog},
        {"the configuration file", cfg, "result file " + cfg + " is the configuration file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CountingHost caseHost;
        Frm1 f(caseHost, cfg);
        caseHost.state = &f.state;
        f.state.nMaxRetries = 300;
        // Any entry's log counts, not just the current one. Number 12 stands for an entry other
        // than the one being scanned.
        f.state.sSourceFile[12] = otherLog;
        f.state.sCurSource = log;
        f.state.sCurResult = c.result;
        f.nOpenLog(log);
        // Set after the log open, which resets the count, so that the refusal shows its dialog at
        // once.
        f.state.nRetryCount = 300;
        caseHost.retryAnswers = {RetryAnswer::Retry};
        // During the pause after the dialog the operator points the entry at a file of its own.
        caseHost.onYield = [&](int) { f.state.sCurResult = result; };
        f.OpenErrorFile();

        const auto dialogs = caseHost.shownOfKind("retry");
        ASSERT_EQ(dialogs.size(), 1u);
        // A refusal goes the same way as a failed open, with error number 22. The message gives
        // the result path as it was entered, not the file it leads to.
        EXPECT_NE(dialogs[0].prompt.find("Error 22 result file " + c.result + " is the "), std::string::npos)
            << dialogs[0].prompt;
        EXPECT_NE(dialogs[0].prompt.find(c.text), std::string::npos) << dialogs[0].prompt;
        f.writeResultLine("mended");
        f.CloseErrorFile();
        f.CloseLog();
        // The contents are unchanged, so the refusal came before the open could empty the file.
        EXPECT_EQ(readFile(log), "first\r\nsecond\r\n");
        EXPECT_EQ(readFile(otherLog), "other\r\n");
        EXPECT_EQ(readFile(cfg), "configuration\r\n");
        // All cases share this file, and each finds only its own line in it, as the open empties
        // what the case before had written.
        EXPECT_EQ(readFile(result), "mended\r\n");
    }
}

}  // namespace
}  // namespace vigilog::testing
