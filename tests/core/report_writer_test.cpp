/*
 * Calls the report writers of Frm1 one at a time, with no scan running, and compares the result
 * file line by line. SetUp fills the form's state by hand, since no configuration is loaded. A
 * test then opens the file, or leaves a file number that names no open file so that the first line
 * fails, calls a writer and reads the lines back through written(). Each failure reaches StepHost,
 * whose answer decides whether the line is tried again or left out. The clock stands still unless
 * a test moves it, so times compare exactly.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/frm1.h"
#include "support/fault_env.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

// Answers the scan loop's retry dialog for a failed line from the test, and keeps the failures.
class StepHost : public ScriptedHost {
public:
    std::vector<Failure> failures;
    std::function<RetryAnswer(const Failure&)> answer = [](const Failure&) { return RetryAnswer::Ignore; };

    // The failure is recorded before the answer is asked for, so an answer can already find it in
    // failures. The default answer is Ignore, so a failure that a test did not plan for cannot
    // repeat the same line without end.
    RetryAnswer stepFailed(const Failure& failure, std::string_view, std::string_view) override {
        failures.push_back(failure);
        return answer(failure);
    }
};

class ReportWriterTest : public ::testing::Test {
protected:
    // The order of these members counts: result is built from dir, and frm follows env and host,
    // so the form is destroyed before the objects it was given.
    TempDir dir;
    std::string result = dir.file("result.txt");
    FaultEnv env;
    StepHost host;
    Frm1 frm{host, "unused.cfg"};
    const std::string at = "12/22/2026 2:56:01 PM";

    void SetUp() override {
        host.fakeClock.set(2026, 12, 22, 14, 56, 1);
        frm.files().useEnv(env);
        auto& s = frm.state;
        s.nMaxRetries = 300;
        s.sCurResult = result;
        s.sCurSource = "/logs/orch.log";
        s.nCurEntry = 3;
        s.sServerName[3] = "ORCH3";
        // The kept lines end at the line count, so with 6 they are numbered 4, 5 and 6.
        s.dLineCount = 6;
        s.sLine1 = "line four";
        s.sLine2 = "line five";
        s.sLine3 = "line six";
    }

    // Closes the file first, so a test that goes on writing must call OpenErrorFile again. It
    // reads the path in result, not the one in sCurResult; a test that redirects the state has to
    // read its own file.
    std::vector<std::string> written() {
        frm.CloseErrorFile();
        return crLfLines(readFile(result));
    }
};

TEST_F(ReportWriterTest, EveryGroupWritesItsExactLines) {
    frm.OpenErrorFile();
    frm.writePassHeader();
    frm.writeOrchRecord();
    frm.writeTimeoutRecord();
    frm.writeNoErrorsLines();
    frm.writePassFooter();
    frm.writeInterruptionLine();
    const std::vector<std::string> expected = {
        // 30 hyphens, 7 equals signs, the title and two blanks; 7 equals signs and 30 hyphens.
        "------------------------------=======SCANNING STARTED  " + at + "=======------------------------------",
        at,
        "Scanning File: /logs/orch.log",
        "Server       : ORCH3",
        " 4 line four",
        " 5 line five",
        " 6 line six",
        "#1-=-=-=-=- ",
        "#2 Timeout Error ? (Server may have stopped)!!!!!",
        at,
        "#0 No Errors Found",
        at,
        // "#T", 14 hyphens, 7 equals signs, the title and two blanks; 7 equals signs and 31 hyphens.
        "#T--------------=======SCANNING ENDED  " + at + "=======-------------------------------",
        at,
        "--------------=======SCANNING INTERUPTED  " + at + "=======-------------------------------",
    };
    EXPECT_EQ(written(), expected);
    EXPECT_TRUE(host.failures.empty());
}

// The numbers run from count - 2 to count, so a count of 1 gives -1, 0 and 1. A number from zero
// up has a blank in place of the minus sign, and a kept line of one blank adds a second blank at
// the end of the row.
TEST_F(ReportWriterTest, OrchestratorRecordNumbersDownToZeroAndBelowAtTheStartOfALog) {
    frm.state.dLineCount = 1;
    frm.state.sLine1 = " ";
    frm.state.sLine2 = " ";
    frm.OpenErrorFile();
    frm.writeOrchRecord();
    EXPECT_EQ(written(), (std::vector<std::string>{"-1  ", " 0  ", " 1 line six", "#1-=-=-=-=- "}));
}

TEST_F(ReportWriterTest, ArrowRecordsShowTheErrorLineAfterTheLinesBeforeItThatExist) {
    const std::string b2 = "two before", b1 = "one before", line = "the error";
    const struct {
        const char* what;
        double n;
        const std::string* before2;
        const std::string* before1;
        std::vector<std::string> arrows;
    } cases[] = {
        {"deep in the log", 7, &b2, &b1, {" 5 --> two before", " 6 --> one before", " 7 --> the error"}},
        {"second line", 2, nullptr, &b1, {" 1 --> one before", " 2 --> the error"}},
        {"first line", 1, nullptr, nullptr, {" 1 --> the error"}},
    };
    for (const auto& c : cases) {
        for (const bool sql : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (sql ? " SqlSvr" : " BdwSvr"));
            frm.state.dLineCount = c.n;
            // Each round expects its own lines alone, so opening the file again must empty what
            // the round before left in it.
            frm.OpenErrorFile();
            sql ? frm.writeSqlRecord(c.before2, c.before1, line) : frm.writeBdwRecord(c.before2, c.before1, line);
            std::vector<std::string> expected = c.arrows;
            if (sql) expected.insert(expected.begin(), "#1");
            EXPECT_EQ(written(), expected);
        }
    }
}

// The clock moves 5 seconds inside the dialog, from 2:56:01 to 2:56:06, and both footer lines must
// show the later time. The text therefore has to be built anew on the second try, not kept from
// the first.
TEST_F(ReportWriterTest, RetriedLineIsWrittenAgainWithTheTimeOfTheRetry) {
    // The result file's number names no open file until the first failure has been answered.
    frm.state.nResultFileNo = 9;
    frm.state.nOpenFiles = 10;
    host.answer = [&](const Failure&) {
        host.fakeClock.advance(5);
        frm.files().openOutput(9, result);
        return RetryAnswer::Retry;
    };
    frm.writePassFooter();
    const std::string later = "12/22/2026 2:56:06 PM";
    EXPECT_EQ(written(), (std::vector<std::string>{"#T--------------=======SCANNING ENDED  " + later +
                                                       "=======-------------------------------",
                                                   later}));
    ASSERT_EQ(host.failures.size(), 1u);
    EXPECT_EQ(host.failures[0].description(), "Bad file name or number");
}

// The file number becomes valid during the first dialog, so the title line is lost and the other
// three header lines are written normally.
TEST_F(ReportWriterTest, IgnoredLineIsLeftOutAndTheGroupGoesOn) {
    frm.state.nResultFileNo = 9;
    frm.state.nOpenFiles = 10;
    host.answer = [&](const Failure&) {
        frm.files().openOutput(9, result);
        return RetryAnswer::Ignore;
    };
    frm.writePassHeader();
    EXPECT_EQ(written(), (std::vector<std::string>{at, "Scanning File: /logs/orch.log", "Server       : ORCH3"}));
}

TEST_F(ReportWriterTest, FullDiskFailsEveryLineWithTheSystemsTextUntilTheOperatorIgnoresIt) {
    env.failWrite(result, 1, ENOSPC, INT_MAX);
    frm.OpenErrorFile();
    int answered = 0;
    host.answer = [&](const Failure&) { return ++answered == 1 ? RetryAnswer::Retry : RetryAnswer::Ignore; };
    frm.writePassHeader();
    ASSERT_EQ(host.failures.size(), 5u) << "the first line twice (Retry), then each of the other three once";
    for (const auto& f : host.failures) {
        EXPECT_EQ(f.error(), ENOSPC);
        EXPECT_EQ(f.description(), "No space left on device");
    }
    frm.CloseErrorFile();
    EXPECT_EQ(readFile(result), "");
}

TEST_F(ReportWriterTest, TheThirdWriteFailingGoesToTheDialogAndRetryWritesTheLineIgnoreLeavesItOut) {
    const std::vector<std::string> header = {
        "------------------------------=======SCANNING STARTED  " + at + "=======------------------------------", at,
        "Scanning File: /logs/orch.log", "Server       : ORCH3"};
    const struct {
        RetryAnswer answer;
        std::vector<std::string> expected;
    } cases[] = {
        {RetryAnswer::Retry, header},
        {RetryAnswer::Ignore, {header[0], header[1], header[3]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer == RetryAnswer::Retry ? "Retry" : "Ignore");
        host.failures.clear();
        // The third write of the header is its "Scanning File" line. It fails once, so a Retry
        // gets through at the second try and the header is whole.
        env.failWrite(result, 3, ENOSPC);
        host.answer = [&](const Failure&) { return c.answer; };
        frm.OpenErrorFile();
        frm.writePassHeader();
        ASSERT_EQ(host.failures.size(), 1u);
        EXPECT_EQ(host.failures[0].error(), ENOSPC);
        EXPECT_EQ(host.failures[0].description(), "No space left on device");
        EXPECT_EQ(written(), c.expected);
        env.heal();
    }
}

// A file system of one page, mounted for the test when the machine lets us.
class TinyFileSystem {
public:
    explicit TinyFileSystem(const std::string& where) : where_(where) {
        std::filesystem::create_directory(where_);
        // Mounting needs rights that an ordinary user often lacks; a refusal is remembered so that
        // the test can skip itself.
        mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=4k") == 0;
    }
    ~TinyFileSystem() {
        // MNT_DETACH takes the mount away even while a file on it is still open, as after an
        // assertion that left the test early.
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string where_;
    bool mounted_ = false;
};

// The first two header lines fit into 4k, and the third, with its 6000 letters, runs out of space
// partway. The part already written has to be taken back, or the server line, which is short
// enough to fit again, would be joined to it.
TEST_F(ReportWriterTest, DiskThatFillsUpMidLineKeepsTheFileEndingWithItsLastWholeLine) {
    TinyFileSystem disk(dir.file("tiny"));
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    frm.state.sCurResult = dir.file("tiny/result.txt");
    frm.state.sCurSource = "/logs/" + std::string(6000, 'p');  // more than the disk holds
    frm.OpenErrorFile();
    frm.writePassHeader();
    ASSERT_EQ(host.failures.size(), 1u);
    EXPECT_EQ(host.failures[0].error(), ENOSPC);
    EXPECT_EQ(host.failures[0].description(), "No space left on device");
    frm.CloseErrorFile();
    EXPECT_EQ(crLfLines(readFile(frm.state.sCurResult)),
              (std::vector<std::string>{"------------------------------=======SCANNING STARTED  " + at +
                                            "=======------------------------------",
                                        at, "Server       : ORCH3"}));
}

}  // namespace
}  // namespace vigilog::testing
