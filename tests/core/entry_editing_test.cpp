/*
 * Selects entries and edits them through the form's handlers, with a scripted host giving the
 * answers a user would type, and then compares the state record, the window and the saved file.
 * The fixture writes a file of 40 entries and loads it before each test; a test selects a
 * position, queues its answers and calls the command. Changing an entry asks for source, result,
 * type and server in that order and saves the whole file, while Modify asks for a result file and
 * a delay and saves nothing. Answers are used up in the order asked, so they must be queued before
 * the command runs.
 */
#include <gtest/gtest.h>

#include "core/frm1.h"
#include "support/config_fixture.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

class EntryEditingTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string cfg = dir.file("Setup.cfg");
    ScriptedHost host;
    ConfigValues values;
    // Held by pointer because the form is built only in SetUp, once the file it loads has been
    // written.
    std::unique_ptr<Frm1> frm;

    void SetUp() override {
        host.fakeClock.set(2026, 12, 22, 10, 0, 0);
        const char* types[4] = {"Orch", "Repl", "SqlSvr", "BdwSvr"};
        values.resultLine = "line2";
        for (int i = 1; i <= 40; ++i) {
            const std::string n = std::to_string(i);
            // The type follows from the entry number modulo 4: entry 4 is "Orch", 5 "Repl", 6
            // "SqlSvr" and 7 "BdwSvr". The tests rely on this when they pick an entry by its type.
            values.entries[i] = {"/logs/e" + n + ".log", types[i % 4], "/res/e" + n + ".txt", "SRV" + n};
        }
        // Entry 8 would be "Orch" by that rule; it is emptied to give one entry that has no type.
        values.entries[8].type = "";
        writeFile(cfg, canonicalConfig(values));
        frm = std::make_unique<Frm1>(host, cfg);
        frm->Form_Load();
    }

    // Plays a move of the scroll bar: the new value must be in place before the handler runs,
    // because the handler takes the entry number from it.
    void select(int position) {
        frm->controls.VScroll1.Value = static_cast<int16_t>(position);
        frm->VScroll1_Change();
    }

    // Gives the number of the one option button that is set, 0 if none is, and -1 if several are.
    // Once -1 is reached it stays, as it counts as true for every further button.
    int selectedOption() const {
        const auto& c = frm->controls;
        const bool marks[4] = {c.Option1.Value, c.Option2.Value, c.Option3.Value, c.Option4.Value};
        int selected = 0;
        for (int i = 0; i < 4; ++i)
            if (marks[i]) selected = selected ? -1 : i + 1;
        return selected;
    }

    // Together with selectedOption this shows that exactly one type is active: a flag left over
    // from the earlier type would make the sum 2.
    int flagSum() const {
        const auto& s = frm->state;
        return s.nIsOrch + s.nIsRepl + s.nIsSqlSvr + s.nIsBdwSvr;
    }
};

TEST_F(EntryEditingTest, SelectionPresentsEveryPositionsEntry) {
    for (int n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        select(n);
        const auto& s = frm->state;
        const auto& c = frm->controls;
        EXPECT_EQ(s.nCurEntry, n);
        EXPECT_EQ(c.LogFileNr.Text, " " + std::to_string(n));
        EXPECT_EQ(c.LogFileNr.BackColor, palette::kLightCyan);
        EXPECT_EQ(c.LogFile.BackColor, palette::kLightCyan);
        EXPECT_EQ(c.LogFile.Text, values.entries[n].source);
        EXPECT_EQ(s.sCurSource, values.entries[n].source);
        EXPECT_EQ(s.sCurResult, values.entries[n].result);
        EXPECT_EQ(c.ServerName.Text, values.entries[n].server);
        if (n == 8) {
            EXPECT_EQ(selectedOption(), 0);
            EXPECT_EQ(flagSum(), 0);
        } else {
            // Position in the type table plus one: entry 5 gives 5 % 4 + 1 = 2, the button for
            // "Repl".
            EXPECT_EQ(selectedOption(), n % 4 + 1);
            EXPECT_EQ(flagSum(), 1);
            EXPECT_EQ(s.sCurType, values.entries[n].type);
        }
    }
}

TEST_F(EntryEditingTest, EntryWithEmptyTypeKeepsTheEarlierTypeAsNextDefault) {
    select(7);  // "BdwSvr"
    select(8);  // empty type
    // An empty type clears the buttons and flags but not sCurType, so the type of the entry
    // selected before it is still there and is offered as the default answer.
    EXPECT_EQ(frm->state.sCurType, "BdwSvr");
    host.inputAnswers = {"/a", "/b", "", "S"};
    frm->ChgLogFileNm_Click();
    const auto inputs = host.shownOfKind("input");
    ASSERT_EQ(inputs.size(), 4u);
    EXPECT_EQ(inputs[2].defaultAnswer, "BdwSvr");
}

TEST_F(EntryEditingTest, ChangeSequenceAsksFourQuestionsAndSavesTheWholeFile) {
    select(5);
    host.inputAnswers = {" /new/src.log ", "/new/res.txt", "SqlSvr", "NEWSRV"};
    frm->ChgLogFileNm_Click();

    const auto inputs = host.shownOfKind("input");
    ASSERT_EQ(inputs.size(), 4u);
    EXPECT_EQ(inputs[0].prompt, "Enter File Name & Full Path ");
    EXPECT_EQ(inputs[0].title, "Source File");
    EXPECT_EQ(inputs[0].defaultAnswer, "/logs/e5.log");
    EXPECT_EQ(inputs[1].title, "Result File");
    EXPECT_EQ(inputs[1].defaultAnswer, "/res/e5.txt");
    EXPECT_EQ(inputs[2].prompt, "Log File Type" + std::string(25, ' ') + "One of these:" + std::string(33, ' ') +
                                    "Orch, Repl, SqlSvr, BdwSvr ");
    EXPECT_EQ(inputs[2].title, "Log File  Type");
    EXPECT_EQ(inputs[2].defaultAnswer, "Repl");
    EXPECT_EQ(inputs[3].prompt, "Enter Server Name ");
    EXPECT_EQ(inputs[3].title, " Server Name");
    EXPECT_EQ(inputs[3].defaultAnswer, "SRV5");

    const auto& s = frm->state;
    EXPECT_EQ(s.sSourceFile[5], " /new/src.log ");  // stored exactly as typed
    EXPECT_EQ(s.sCurSource, " /new/src.log ");
    EXPECT_EQ(s.sResultFile[5], "/new/res.txt");
    EXPECT_EQ(s.sLogType[5], "SqlSvr");
    EXPECT_EQ(s.sServerName[5], "NEWSRV");
    EXPECT_EQ(frm->controls.ServerName.Text, "NEWSRV");
    EXPECT_EQ(frm->controls.LogFile.Text, " /new/src.log ");
    EXPECT_EQ(selectedOption(), 3);
    EXPECT_EQ(s.nIsSqlSvr, 1);
    EXPECT_EQ(flagSum(), 1);
    EXPECT_EQ(s.nCurEntry, 5);
    EXPECT_EQ(frm->controls.LogFileNr.Text, " 5");

    ConfigValues expected = values;
    expected.resultLine = "/new/res.txt";
    expected.entries[5] = {" /new/src.log ", "SqlSvr", "/new/res.txt", "NEWSRV"};
    EXPECT_EQ(readFile(cfg), canonicalConfig(expected));
}

// Types are compared with regard to case. An unknown one is no error: it is stored and saved, but
// no button or flag stands for it.
TEST_F(EntryEditingTest, TypeAnswerInTheWrongCaseIsStoredButSelectsNothing) {
    select(2);
    host.inputAnswers = {"/s", "/r", "sqlsvr", "X"};
    frm->mnuChgLogFlNm_Click();  // the menu item runs the same sequence
    EXPECT_EQ(frm->state.sLogType[2], "sqlsvr");
    EXPECT_EQ(frm->state.sCurType, "sqlsvr");
    EXPECT_EQ(selectedOption(), 0);
    EXPECT_EQ(flagSum(), 0);
    EXPECT_NE(readFile(cfg).find("\r\nsqlsvr\r\n"), std::string::npos);
}

TEST_F(EntryEditingTest, CancelOrRefusedAnswerAtAnyQuestionChangesAndWritesNothing) {
    using namespace std::string_literals;
    const std::string fileBefore = readFile(cfg);
    // A line break or NUL left inside an answer would shift or cut the file's lines: refused as a cancel.
    const std::optional<std::string> stops[] = {std::nullopt, "/x\r\n/y"s, "\nA\nB\n"s, "/x\0.log"s, "Repl\r"s + "x"};
    // Puts each kind of stop at each of the four questions. Earlier answers are good ones, so a
    // form that applied them one by one, not all together after the fourth, would be caught by the
    // later positions.
    for (int cancelAt = 0; cancelAt < 4; ++cancelAt) {
        for (const auto& stop : stops) {
            SCOPED_TRACE(cancelAt);
            SCOPED_TRACE(stop ? "refused " + *stop : "cancel");
            // Empties the record of dialogs so that the message count below covers this round
            // alone.
            host.shown.clear();
            select(6);
            const ScannerState stateBefore = frm->state;
            const std::string logFile = frm->controls.LogFile.Text;
            const std::string server = frm->controls.ServerName.Text;
            // Selecting an entry colours the box light cyan. White set here survives only if the
            // command does not present the entry again.
            frm->controls.LogFile.BackColor = palette::kWhite;
            host.inputAnswers.clear();
            const char* answers[4] = {"/x", "/y", "Repl", "Z"};
            for (int q = 0; q < 4; ++q) {
                if (q == cancelAt)
                    host.inputAnswers.push_back(stop);
                else
                    host.inputAnswers.push_back(answers[q]);
            }
            frm->ChgLogFileNm_Click();
            // The host drops an answer for each question asked. A stop at the second question
            // (cancelAt 1) uses up two of the four and leaves 3 - 1 = 2, so no question may follow
            // the stop.
            EXPECT_EQ(host.inputAnswers.size(), static_cast<size_t>(3 - cancelAt)) << "questions after the cancel";
            const auto& s = frm->state;
            EXPECT_EQ(s.sCurSource, stateBefore.sCurSource);
            EXPECT_EQ(s.sCurResult, stateBefore.sCurResult);
            EXPECT_EQ(s.sCurType, stateBefore.sCurType);
            EXPECT_EQ(s.sSourceFile, stateBefore.sSourceFile);
            EXPECT_EQ(s.sResultFile, stateBefore.sResultFile);
            EXPECT_EQ(s.sLogType, stateBefore.sLogType);
            EXPECT_EQ(s.sServerName, stateBefore.sServerName);
            EXPECT_EQ(s.nIsSqlSvr, stateBefore.nIsSqlSvr);
            EXPECT_EQ(frm->controls.LogFile.Text, logFile);
            EXPECT_EQ(frm->controls.ServerName.Text, server);
            EXPECT_EQ(frm->controls.LogFile.BackColor, palette::kWhite);
            EXPECT_EQ(selectedOption(), 3);
            EXPECT_EQ(readFile(cfg), fileBefore);
            const auto messages = host.shownOfKind("message");
            // A cancel ends the sequence silently; a refused answer shows one message that says
            // why.
            ASSERT_EQ(messages.size(), stop ? 1u : 0u);
            if (stop) {
                EXPECT_NE(messages[0].prompt.find("line break or a NUL byte"), std::string::npos);
            }
        }
    }
}

TEST_F(EntryEditingTest, LineEndsAroundAnAnswerAreDroppedAndTheFileKeepsItsLines) {
    select(5);
    // CR and LF are dropped from both ends of an answer, however many there are. Blanks are not:
    // the change sequence test above expects them to be kept.
    host.inputAnswers = {"/pasted/log.txt\r\n", "\n/pasted/result.txt", "\r\nSqlSvr\r\n", "SRV\n\n"};
    frm->ChgLogFileNm_Click();
    EXPECT_EQ(frm->state.sSourceFile[5], "/pasted/log.txt");
    EXPECT_EQ(frm->state.sResultFile[5], "/pasted/result.txt");
    EXPECT_EQ(frm->state.sLogType[5], "SqlSvr");
    EXPECT_EQ(frm->state.sServerName[5], "SRV");
    EXPECT_EQ(selectedOption(), 3);
    EXPECT_TRUE(host.shownOfKind("message").empty());

    values.entries[5] = {"/pasted/log.txt", "SqlSvr", "/pasted/result.txt", "SRV"};
    values.resultLine = frm->state.sCurResult;
    EXPECT_EQ(readFile(cfg), canonicalConfig(values));
    // The count is checked on its own because one line break too many would move every value after
    // it.
    EXPECT_EQ(crLfLines(readFile(cfg)).size(), 242u);
}

TEST_F(EntryEditingTest, EmptyAnswersAreStoredAsEmptyValues) {
    select(3);
    // An empty answer is not a cancel, which is nullopt here. It overwrites the old value, and an
    // empty type leaves no flag set.
    host.inputAnswers = {"", "", "", ""};
    frm->ChgLogFileNm_Click();
    EXPECT_EQ(frm->state.sSourceFile[3], "");
    EXPECT_EQ(frm->state.sServerName[3], "");
    EXPECT_EQ(flagSum(), 0);
}

// The number at the start of the answer counts, with blanks skipped, so "2 5" is 25 and "7
// minutes" is 7. Halves go to the even neighbour, 2.5 to 2 and 3.5 to 4, and 40000 is held at
// 32767. Zero, negative numbers, text without a number and a cancel all give 15.
TEST_F(EntryEditingTest, ModifyDelayAnswersConvertWithTheFifteenRule) {
    const struct {
        std::optional<std::string> answer;
        int16_t expected;
    } cases[] = {
        {"30", 30},  {"2.5", 2},  {"3.5", 4},       {"0", 15},      {"-5", 15},         {"abc", 15},      {"", 15},
        {" 22", 22}, {"2 5", 25}, {"40000", 32767}, {"-40000", 15}, {std::nullopt, 15}, {"7 minutes", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.value_or("<cancel>"));
        // Set again for each case, so that a delay left over from the case before cannot pass for
        // the result.
        frm->state.nReplDelay = 99;
        // The first answer goes to the result file question, which is cancelled here; the delay
        // question comes second.
        host.inputAnswers = {std::nullopt, c.answer};
        frm->mnuModCFG_Click(1);
        EXPECT_EQ(frm->state.nReplDelay, c.expected);
    }
    const auto inputs = host.shownOfKind("input");
    // The dialogs of all the cases pile up in one list, so index 1 is the delay question of the
    // first case.
    EXPECT_EQ(inputs[1].prompt, "Enter Replication Scanner Delay (Minutes)");
    EXPECT_EQ(inputs[1].title, "Replication Scanner Delay");
    EXPECT_EQ(inputs[1].defaultAnswer, " 99");
}

TEST_F(EntryEditingTest, ModifyResultFileLastsUntilTheNextSelection) {
    select(4);
    const std::string fileBefore = readFile(cfg);
    host.inputAnswers = {"/elsewhere.txt", " 22"};
    frm->mnuModCFG_Click(1);
    const auto inputs = host.shownOfKind("input");
    EXPECT_EQ(inputs[0].prompt, "Enter File Name & Full Path ");
    EXPECT_EQ(inputs[0].title, "Result File");
    EXPECT_EQ(inputs[0].defaultAnswer, "/res/e4.txt");
    EXPECT_EQ(frm->state.sCurResult, "/elsewhere.txt");
    EXPECT_EQ(frm->state.sResultFile[4], "/res/e4.txt");
    EXPECT_EQ(readFile(cfg), fileBefore) << "Modify saves nothing";

    // Modify changed only the current result, not the entry's slot, so selecting the same entry
    // again copies the old name back.
    select(4);
    EXPECT_EQ(frm->state.sCurResult, "/res/e4.txt");
}

TEST_F(EntryEditingTest, ModifyCancelledOrRefusedFirstQuestionKeepsTheResultFile) {
    const std::string before = frm->state.sCurResult;
    for (const std::optional<std::string>& first :
         {std::optional<std::string>(), std::optional<std::string>("/a\n/b")}) {
        // Without this the message of one round would be counted in the next.
        host.shown.clear();
        host.inputAnswers = {first, "30"};
        frm->mnuModCFG_Click(1);
        EXPECT_EQ(frm->state.sCurResult, before);
        EXPECT_EQ(frm->state.nReplDelay, 30) << "the delay question follows";
        EXPECT_EQ(host.shownOfKind("message").size(), first ? 1u : 0u);
    }
    host.inputAnswers = {"/a.txt\r\n", "30"};
    frm->mnuModCFG_Click(1);
    EXPECT_EQ(frm->state.sCurResult, "/a.txt");
}

}  // namespace
}  // namespace vigilog::testing
