// The form's detector procedures: each asks its detector for a verdict and applies it to the state
// record and the window, which is what the scan loop and the earlier tests of the procedures see.
#include <gtest/gtest.h>

#include "core/frm1.h"
#include "support/scripted_host.h"

namespace vigilog::testing {
namespace {

// The tests call the procedures directly, without Form_Load, so the constructor sets the delays,
// year format and clock that the verdicts depend on.
class DetectorMembersTest : public ::testing::Test {
protected:
    // A verdict sets the age flag to 0 or 1. Any other starting value shows whether the flag was
    // written at all.
    static constexpr int16_t kUntouched = 7;
    ScriptedHost host;
    Frm1 frm{host, "unused.cfg"};

    DetectorMembersTest() {
        frm.state.nOrchDelay = 40;
        frm.state.nReplDelay = 22;
        frm.state.nFourDigitYear = 1;
        frm.state.nTimedOut = kUntouched;
        host.fakeClock.set(2026, 12, 22, 14, 30, 0);
    }
};

TEST_F(DetectorMembersTest, OrchestratorVerdictsReachTheCountTheAgeFlagAndTheErrorBox) {
    const auto green = palette::kLightGreen;
    frm.controls.ErrMsgDisp.BackColor = palette::kWhite;
    // The entry is one minute old at 14:30 and the Orchestrator delay is 40 minutes, so it is
    // fresh: the error counts, the flag is cleared and the box turns green.
    EXPECT_EQ(frm.nTestOrchErrors("12/22/2026 14:29:00Failed to open the queue"), 1);
    EXPECT_EQ(frm.state.dErrorCount, 1);
    EXPECT_EQ(frm.state.nTimedOut, 0);
    EXPECT_EQ(frm.controls.ErrMsgDisp.BackColor, green);
    EXPECT_EQ(frm.controls.ErrMsgDisp.text(), "12/22/2026 14:29:00Failed to open the queue");
    // Green stays once a fresh entry was judged; a stale one sets the flag and counts nothing.
    EXPECT_EQ(frm.nTestOrchErrors("12/21/2026 14:29:00Failed to open the queue"), 0);
    // One day and one minute make 1441 minutes, far over the 40 allowed. The same error text now
    // yields 0 and raises the flag.
    EXPECT_EQ(frm.state.nTimedOut, 1);
    EXPECT_EQ(frm.state.dErrorCount, 1);
    EXPECT_EQ(frm.controls.ErrMsgDisp.BackColor, green);
    // A line too short to be judged returns 3, which differs from the 0 of a line without an
    // error.
    EXPECT_EQ(frm.nTestOrchErrors("short"), 3);
    EXPECT_EQ(frm.controls.ErrMsgDisp.text(), "short") << "every line is shown";
    // With Check4 set, age is left out of the verdict, so a line that carries no time stamp can
    // still count as an error.
    frm.controls.Check4.Value = 1;
    EXPECT_EQ(frm.nTestOrchErrors(".  SQL Error 2601 duplicate key row"), 1);
    EXPECT_EQ(frm.state.dErrorCount, 2);
    EXPECT_EQ(frm.state.nTimedOut, 1) << "no age judged, the flag stays";
    frm.controls.Check4.Value = 0;
    frm.controls.Check5.Value = 1;
    // The age is judged even when the error is filtered out: the flag drops from 1 to 0 for this
    // fresh line, while the count stays at 2.
    EXPECT_EQ(frm.nTestOrchErrors("12/22/2026 14:29:00Failed to open the queue"), 0);
    EXPECT_EQ(frm.state.nTimedOut, 0);
    EXPECT_EQ(frm.state.dErrorCount, 2) << "critical errors only";
}

TEST_F(DetectorMembersTest, ALineThatCannotBeJudgedIsShownAndChangesNothingElse) {
    frm.state.dErrorCount = 2;
    frm.controls.ErrMsgDisp.BackColor = palette::kWhite;
    const char* const line = "12/99/9999 14:29:00Failed to open the queue";
    // Day 99 gives no date to take an age from. The text is shown before the judging and the rest
    // is applied after it, so the exception leaves colour, flag and count as they were.
    EXPECT_THROW(frm.nTestOrchErrors(line), JudgingFailure);
    EXPECT_EQ(frm.controls.ErrMsgDisp.text(), line);
    EXPECT_EQ(frm.controls.ErrMsgDisp.BackColor, palette::kWhite);
    EXPECT_EQ(frm.state.nTimedOut, kUntouched);
    EXPECT_EQ(frm.state.dErrorCount, 2);
}

TEST_F(DetectorMembersTest, ReplicatorVerdictsSetOnlyTheAgeFlag) {
    frm.controls.ErrMsgDisp.setText("shown before");
    // 02:20 PM is 10 minutes before the clock and within the Replicator delay of 22. The next
    // line, at 01:20 PM, is 70 minutes old and raises the flag. The failure text adds nothing to
    // the count.
    EXPECT_EQ(frm.nTestReplErrors(" 12/22/26 02:20:00 PM  Failed to connect"), 0);
    EXPECT_EQ(frm.state.nTimedOut, 0);
    EXPECT_EQ(frm.nTestReplErrors(" 12/22/26 01:20:00 PM  Replication cycle started"), 0);
    EXPECT_EQ(frm.state.nTimedOut, 1);
    EXPECT_EQ(frm.nTestReplErrors("x"), 3);
    EXPECT_EQ(frm.state.nTimedOut, 1);
    EXPECT_EQ(frm.state.dErrorCount, 0);
    EXPECT_EQ(frm.controls.ErrMsgDisp.text(), "shown before");
}

TEST_F(DetectorMembersTest, SqlServerKeepsTheLastFoundLineShownWhileStoringEveryLine) {
    const std::string found = "12/22/2026 14:29:00Failed to read page 1:4410";
    const std::string quiet = "12/22/2026 14:29:01DBCC execution completed.";
    EXPECT_EQ(frm.nTestSQLSvrErrors(found), 1);
    EXPECT_EQ(frm.nTestSQLSvrErrors(quiet), 0);
    // Unlike the other two procedures, this one returns 0 for a short line, not 3. It also judges
    // no age, which is why the flag keeps its starting value.
    EXPECT_EQ(frm.nTestSQLSvrErrors("short"), 0);
    EXPECT_EQ(frm.state.sLine1, "short");
    EXPECT_EQ(frm.controls.ErrMsgDisp.text(), found);
    EXPECT_EQ(frm.controls.ErrMsgDisp.BackColor, palette::kWhite);
    EXPECT_EQ(frm.state.dErrorCount, 1);
    EXPECT_EQ(frm.state.nTimedOut, kUntouched);
}

}  // namespace
}  // namespace vigilog::testing
