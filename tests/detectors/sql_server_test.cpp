#include <string>

#include "detectors/detector_fixture.h"

namespace vigilog::testing {
namespace {

class SqlServerDetector : public DetectorTest {};

TEST_F(SqlServerDetector, FindsFailedToOnlyAtTheStartOfTheMessagePart) {
    struct SqlCase {
        const char* what;
        std::string line;
        int16_t code;
    };
    const std::string stamp = "12/22/2026 14:29:00";  // 19 characters: position 20 opens the message
    const SqlCase cases[] = {
        {"at position 20", stamp + "Failed to allocate a page", 1},
        {"at position 19", stamp.substr(0, 18) + "Failed to allocate a page", 0},
        {"at position 21", stamp + " Failed to allocate a page", 0},
        {"ending the line, 28 characters", stamp + "Failed to", 0},
        {"one short of the end, 29 characters", stamp + "Failed to.", 1},
        {"lower case", stamp + "failed to allocate a page", 0},
        {"another detector's text", stamp + "Could not allocate a page", 0},
        {"no stamp at all", std::string(19, '-') + "Failed to allocate a page", 1},
        {"20 characters", stamp + "F", 0},
        {"short", "Failed to", 0},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": \"" + c.line + '"');
        frm.state.dErrorCount = 4;
        frm.controls.ErrMsgDisp.setText("shown before");
        EXPECT_EQ(frm.nTestSQLSvrErrors(c.line), c.code);
        EXPECT_EQ(frm.state.sLine1, c.line);
        EXPECT_EQ(frm.state.dErrorCount, 4 + c.code);
        EXPECT_EQ(frm.controls.ErrMsgDisp.text(), c.code == 1 ? c.line : "shown before");
        EXPECT_EQ(frm.state.nTimedOut, kUntouched);
    }
}

TEST_F(SqlServerDetector, KeepsTheLastFoundLineShownWhileStoringEveryLine) {
    const std::string found = "12/22/2026 14:29:00Failed to read page 1:4410";
    const std::string quiet = "12/22/2026 14:29:01DBCC execution completed.";
    frm.controls.Check4.Value = 1;  // the check boxes play no part here
    frm.controls.Check5.Value = 1;
    EXPECT_EQ(frm.nTestSQLSvrErrors(found), 1);
    EXPECT_EQ(frm.nTestSQLSvrErrors(quiet), 0);
    EXPECT_EQ(frm.nTestSQLSvrErrors("short"), 0);
    EXPECT_EQ(frm.state.sLine1, "short");
    EXPECT_EQ(frm.controls.ErrMsgDisp.text(), found);
    EXPECT_EQ(frm.controls.ErrMsgDisp.BackColor, palette::kWhite);
    EXPECT_EQ(frm.state.dErrorCount, 1);
    EXPECT_EQ(frm.state.nTimedOut, kUntouched);
}

}  // namespace
}  // namespace vigilog::testing
