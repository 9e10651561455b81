// The error message box names the line it shows instead of holding a copy. Whatever happens to the
// buffers meanwhile, every look at the box (a yield, a message box, a retry dialog, the run's end)
// must show the line it was last given.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "core/frm1.h"
#include "support/config_fixture.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

// Also looks at the box whenever a dialog is shown.
class LookingHost : public ScriptedHost {
public:
    std::function<void()> atDialog;
    RetryAnswer retryDialog(std::string_view prompt, std::string_view title) override {
        if (atDialog) atDialog();
        return ScriptedHost::retryDialog(prompt, title);
    }
};

class ErrorBoxTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string cfg = dir.file("Setup.cfg");
    std::string log = dir.file("server.log");
    LookingHost host;
    std::unique_ptr<Frm1> frm;

    void start(const std::string& type, const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& l : lines) text += l + "\r\n";
        writeFile(log, text);
        ConfigValues v;
        v.entries[1] = {log, type, dir.file("result.txt"), "SRV1"};
        writeFile(cfg, canonicalConfig(v));
        host.fakeClock.set(2026, 12, 22, 9, 10, 0);
        host.yields = 0;
        host.shown.clear();
        frm = std::make_unique<Frm1>(host, cfg);
        frm->Form_Load();
        frm->controls.Check2.Value = 0;
        frm->Check2_Click();
    }
};

const std::string kNone = " errors will be shown here ";
const std::string kError = "12/22/2026 09:00:00Failed to open the queue.";
const std::string kQuiet = "12/22/2026 09:00:00Queue ok, all fine here.";
const std::string kUnjudgeable = "12/99/9999 09:00:00Failed to open the queue.";

// Yield 1 follows the run start, 2 the pass header, 2 + k line step k, which reads line k.
constexpr int lineStepYield(int k) { return 2 + k; }

TEST_F(ErrorBoxTest, EveryLookShowsTheLineLastGivenAsLinesMoveOnAndTheTypeChanges) {
    const struct {
        const char* name;
        const char* type;
        std::vector<std::string> lines;
        std::map<int, int> optionAtStep;  // before line step k reads its line, this type's button is clicked
        bool stopOnError;
        int agedStep;                    // the one line step judged by age (0: none), its dialog ignored
        std::vector<std::string> looks;  // at the yields of line steps 2 .. n + 1, dialogs in between, the end
    } cases[] = {
        // The last Orchestrator line stays while quiet SQL Server lines push it out of the context.
        {"orch then sql",
         "Orch",
         {"a", "b", kQuiet, kQuiet, kQuiet, kQuiet},
         {{3, 2}},
         false,
         0,
         {"a", "b", "b", "b", "b", "b", "b"}},
        {"repl then sql",
         "Repl",
         {"a", kQuiet, kQuiet, kQuiet, kQuiet},
         {{2, 2}},
         false,
         0,
         {"a", "a", "a", "a", "a", "a"}},
        // A found line is shown at the Stop on Error box, and stays until the next one is found.
        {"sql, stop on error",
         "SqlSvr",
         {"one", kError, "three", "four", "five", kError + "!", "seven"},
         {},
         true,
         0,
         {kNone, kError, kError, kError, kError, kError, kError + "!", kError + "!", kError + "!", kError + "!"}},
        // A line that fails to be judged is on show at the retry dialog; the next line replaces it.
        {"orch, unjudgeable",
         "Orch",
         {"a", kUnjudgeable, "c"},
         {},
         false,
         2,
         {"a", kUnjudgeable, kUnjudgeable, "c", "c"}},
        // Back to a type that shows every line, after a found line has dropped out of the context.
        {"sql then orch",
         "SqlSvr",
         {kError, "two", "three", "four", "five"},
         {{5, 0}},
         false,
         0,
         {kError, kError, kError, kError, "five", "five"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        start(k.type, k.lines);
        if (k.stopOnError) {
            frm->controls.Check1.Value = 1;
            frm->Check1_Click();
        }
        std::vector<std::string> looks;
        const auto look = [&] { looks.push_back(frm->controls.ErrMsgDisp.text()); };
        host.onYield = [&](int n) {
            if (n > lineStepYield(static_cast<int>(k.lines.size()) + 1)) return;  // the wait at the log's end
            frm->controls.Check4.Value = k.agedStep != 0 && n == lineStepYield(k.agedStep) ? 0 : 1;
            const auto option = k.optionAtStep.find(n - lineStepYield(0));
            if (option != k.optionAtStep.end() && option->second == 0) frm->Option1_Click();
            if (option != k.optionAtStep.end() && option->second == 2) frm->Option3_Click();
            if (n >= lineStepYield(2)) look();
        };
        host.onMessage = [&](const ScriptedHost::Shown&) { look(); };
        host.atDialog = look;
        host.retryAnswers = {RetryAnswer::Ignore};
        frm->StartBut_Click();
        look();
        EXPECT_EQ(looks, k.looks);
        EXPECT_EQ(host.shownOfKind("retry").size(), k.agedStep != 0 ? 1u : 0u);
        host.onYield = nullptr;
        host.onMessage = nullptr;
        host.atDialog = nullptr;
    }
}

TEST_F(ErrorBoxTest, APassStartLetsGoOfTheLinesOfTheLastPass) {
    start("SqlSvr", {kError, "two"});
    frm->controls.Check2.Value = 1;
    frm->Check2_Click();
    frm->controls.Check3.Value = 1;
    frm->controls.Check4.Value = 1;
    frm->controls.ScanDelay.Text = "0";
    std::vector<std::string> atPassStart;
    host.onYield = [&](int) {
        if (frm->controls.LineNr.text() != " 0 ") return;  // a pass has just started
        atPassStart.push_back(frm->controls.ErrMsgDisp.text());
        if (atPassStart.size() == 2) frm->Clear_Click();
    };
    frm->StartBut_Click();
    EXPECT_EQ(atPassStart, (std::vector<std::string>{kNone, kNone}));
    EXPECT_EQ(frm->controls.ErrMsgDisp.text(), kError) << "the one line step after the Stop read the error";
}

// The boxes that change at every line step read the pass; what the operator types into one stays on
// show until the pass has moved on, as it did when the loop wrote them.
TEST_F(ErrorBoxTest, ATextTypedIntoABoxTheScanFillsStaysUntilTheNextLineStep) {
    const std::vector<std::string> lines = {"12/22/2026 09:00:01Queue ok 1", "12/22/2026 09:00:02Queue ok 2",
                                            "12/22/2026 09:00:03Queue ok 3"};
    start("Orch", lines);
    std::vector<std::vector<std::string>> looks;  // LineNr, TimeDisp, ErrMsgDisp
    std::vector<uint64_t> revisions;
    const auto look = [&] {
        const FormControls& c = frm->controls;
        looks.push_back({c.LineNr.text(), c.TimeDisp.text(), c.ErrMsgDisp.text()});
        revisions.push_back(c.LineNr.revision() + c.TimeDisp.revision() + c.ErrMsgDisp.revision());
    };
    std::string lineTime;  // the clock reading of line step 1, as TimeDisp shows it
    host.onYield = [&](int n) {
        if (n == lineStepYield(2)) {
            look();  // line 2 counted, line 1 on show
            lineTime = generalDate(host.fakeClock.now());
            frm->controls.LineNr.setText("typed");
            frm->controls.TimeDisp.setText("typed");
            frm->controls.ErrMsgDisp.setText("typed");
            look();
        }
        if (n == lineStepYield(3)) look();
    };
    frm->StartBut_Click();
    ASSERT_EQ(looks.size(), 3u);
    EXPECT_EQ(looks[0], (std::vector<std::string>{" 2", looks[0][1], lines[0]}));
    EXPECT_EQ(looks[0][1], lineTime);
    EXPECT_EQ(looks[1], (std::vector<std::string>{"typed", "typed", "typed"}));
    EXPECT_EQ(looks[2], (std::vector<std::string>{" 3", lineTime, lines[1]})) << "the next step shows its own";
    EXPECT_NE(revisions[1], revisions[0]);
    EXPECT_NE(revisions[2], revisions[1]) << "a render would skip the boxes";
}

// The operator may change the boxes while a failed step's dialog is up: the step run again judges as
// they stand then.
TEST_F(ErrorBoxTest, ALineJudgedAgainAfterTheRetryDialogIsJudgedAsTheBoxesStandThen) {
    start("Orch", {kUnjudgeable, kQuiet});
    frm->controls.Check4.Value = 0;  // the date is read, and cannot be
    host.atDialog = [&] { frm->controls.Check4.Value = 1; };
    host.retryAnswers = {RetryAnswer::Retry};
    frm->StartBut_Click();
    EXPECT_EQ(host.shownOfKind("retry").size(), 1u) << "judged on all days, the line needs no date";
    EXPECT_EQ(frm->state.dErrorCount, 1);
}

}  // namespace
}  // namespace vigilog::testing
