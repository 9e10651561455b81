/*
 * Checks how the form fills its state and controls at start-up, how clicks change them afterwards,
 * and which help page is opened. The fixture writes a configuration of forty entries, builds a
 * form on a scripted host and runs Form_Load, so each test starts from a loaded window and
 * compares the form's state with its controls. The host's fake clock has to be set before loading
 * wherever the date matters. The help tests need no loaded form: they work from the
 * configuration's path, and in one case the program's path.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/entry_record.h"
#include "core/frm1.h"
#include "core/help_page.h"
#include "support/config_fixture.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

class FormLoadTest : public ::testing::Test {
protected:
    TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in declaration
    // order.
    std::string cfg = dir.file("Setup.cfg");
    ScriptedHost host;

    // Rewrites the same file on each call, so one test can load several forms in turn, each seeing
    // only the type it asked for. Form_Load runs in here, too late for a clock set afterwards to
    // count.
    std::unique_ptr<Frm1> loadWithEntryOneType(const std::string& type) {
        ConfigValues v;
        // A path that no entry uses, so the check of sCurResult can tell this line's value from
        // entry one's own result file.
        v.resultLine = "/line2.txt";
        for (int i = 1; i <= 40; ++i)
            v.entries[i] = {"/src" + std::to_string(i), "Repl", "/res" + std::to_string(i), "S"};
        // Replaces what the loop gave entry one; entries 2 to 40 stay "Repl", which the record
        // test relies on.
        v.entries[1] = {"/logs/one.log", type, "/results/one.txt", "ALPHA"};
        writeFile(cfg, canonicalConfig(v));
        auto frm = std::make_unique<Frm1>(host, cfg);
        frm->Form_Load();
        return frm;
    }
};

TEST_F(FormLoadTest, StartValuesAndWindowAfterStartUp) {
    // An afternoon hour with a single-digit second: 14:56:01 has to come out as 2:56:01 PM, which
    // a 24-hour display would fail.
    host.fakeClock.set(2026, 12, 22, 14, 56, 1);
    auto frm = loadWithEntryOneType("Orch");
    const auto& s = frm->state;
    const auto& c = frm->controls;
    EXPECT_EQ(s.nReplDelay, 22);
    EXPECT_EQ(s.nOrchDelay, 40);
    EXPECT_EQ(s.nMaxRetries, 300);
    EXPECT_EQ(s.nContinuous, 1);
    EXPECT_EQ(s.nStopOnError, 0);
    EXPECT_EQ(s.nScanDelay, 5);
    EXPECT_EQ(s.nSecsPerMin, 60);
    EXPECT_EQ(s.nOpenFiles, 0);
    EXPECT_EQ(s.nCurEntry, 1);
    EXPECT_EQ(s.sLine1, " ");
    EXPECT_EQ(s.sLine2, " ");
    EXPECT_EQ(s.sLine3, " ");
    EXPECT_EQ(s.sCfgFile, cfg);
    EXPECT_EQ(s.sCurSource, "/logs/one.log");
    EXPECT_EQ(s.sCurResult, "/results/one.txt");  // not line 2
    EXPECT_EQ(s.nFourDigitYear, 1);

    EXPECT_EQ(c.VScroll1.Min, 1);
    EXPECT_EQ(c.VScroll1.Max, 40);
    EXPECT_EQ(c.VScroll1.Value, 1);
    // The leading blank belongs to the expected text, here and in ScanDelay.
    EXPECT_EQ(c.LogFileNr.Text, " 1");
    EXPECT_EQ(c.LogFileNr.BackColor, palette::kLightCyan);
    EXPECT_EQ(c.LogFile.BackColor, palette::kLightCyan);
    EXPECT_EQ(c.LogFile.Text, "/logs/one.log");
    EXPECT_EQ(c.ServerName.Text, "ALPHA");
    EXPECT_EQ(c.StatusRobot.BackColor, palette::kLightYellow);
    EXPECT_EQ(c.StatusDisp.BackColor, palette::kWhite);
    EXPECT_EQ(c.ScanDelay.Text, " 5");
    EXPECT_EQ(c.Check1.Value, 0);
    EXPECT_EQ(c.Check2.Value, 1);
    EXPECT_EQ(c.Check3.Value, 0);
    EXPECT_EQ(c.TimeDisp.text(), "12/22/2026 2:56:01 PM");
    EXPECT_TRUE(c.Clear.Enabled == false && c.StartBut.Enabled);
}

TEST_F(FormLoadTest, EntryOneTypeSelectsExactlyItsOptionOrNone) {
    // The match is exact: another case, a blank before or after, an empty type and an unknown one
    // all select nothing.
    const struct {
        const char* type;
        int option;  // 1..4, 0 for none
    } cases[] = {{"Orch", 1},  {"Repl", 2},  {"SqlSvr", 3}, {"BdwSvr", 4}, {"orch", 0},
                 {"Orch ", 0}, {" Repl", 0}, {"", 0},       {"Tivoli", 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.type);
        auto frm = loadWithEntryOneType(k.type);
        const auto& s = frm->state;
        const auto& c = frm->controls;
        // Both arrays keep the order of the options, so index t belongs to option t + 1. For
        // "SqlSvr", option 3, only t = 2 expects flag 1 and a set mark; for option 0 no index
        // matches.
        const int16_t flags[4] = {s.nIsOrch, s.nIsRepl, s.nIsSqlSvr, s.nIsBdwSvr};
        const bool marks[4] = {c.Option1.Value, c.Option2.Value, c.Option3.Value, c.Option4.Value};
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(flags[t], k.option == t + 1 ? 1 : 0) << t;
            EXPECT_EQ(marks[t], k.option == t + 1) << t;
        }
        EXPECT_EQ(s.sCurType, k.type);  // the code, or the text as read
    }
}

// The headless program scans an entry from the record alone: it must be the one the window's start-up
// and its entry bar leave, whichever entry and type.
TEST_F(FormLoadTest, TheRecordOfAnEntryWithoutAWindowIsTheOneStartUpAndTheEntryBarLeave) {
    host.fakeClock.set(2026, 12, 22, 14, 56, 1);
    for (const char* type : {"Orch", "SqlSvr", "Nonsense"}) {
        auto frm = loadWithEntryOneType(type);
        FileTable files;
        // Read after the form is loaded, because the helper has just rewritten the file for this
        // type.
        const config::Entries entries = config::readEntries(files, cfg);
        // Entry 1 carries the type under test, while 2 and 40 are "Repl", so the comparison covers
        // a change of type as well as the last entry.
        for (int n : {1, 2, 40}) {
            SCOPED_TRACE(std::string(type) + ", entry " + std::to_string(n));
            frm->selectEntry(n);
            const ScannerState record = entryRecord(entries, cfg, n, host.fakeClock);
            EXPECT_EQ(record.sCurSource, frm->state.sCurSource);
            EXPECT_EQ(record.sCurResult, frm->state.sCurResult);
            EXPECT_EQ(record.sCurType, frm->state.sCurType);
            EXPECT_EQ(record.nIsRepl, frm->state.nIsRepl);
            // Compares the whole record; the single checks before it only serve to name the field
            // that differs.
            EXPECT_TRUE(record == frm->state) << "another field differs";
        }
    }
}

TEST_F(FormLoadTest, FourDigitYearFollowsTheYearOfStartUp) {
    // The last second of 1999 and the first of 2000 are the two sides of the limit. Each needs its
    // own load, since the field is set at start-up.
    host.fakeClock.set(1999, 12, 31, 23, 59, 59);
    EXPECT_EQ(loadWithEntryOneType("Orch")->state.nFourDigitYear, 0);
    host.fakeClock.set(2000, 1, 1, 0, 0, 0);
    EXPECT_EQ(loadWithEntryOneType("Orch")->state.nFourDigitYear, 1);
}

TEST_F(FormLoadTest, CheckBoxesAndTypeButtonsSetTheirFields) {
    auto frm = loadWithEntryOneType("Repl");
    auto& s = frm->state;
    auto& c = frm->controls;
    // The test sets the box and then calls the handler itself, in that order, because the field is
    // expected to follow the box's new value.
    c.Check1.Value = 1;
    frm->Check1_Click();
    EXPECT_EQ(s.nStopOnError, 1);
    c.Check2.Value = 0;
    frm->Check2_Click();
    EXPECT_EQ(s.nContinuous, 0);

    // The form was loaded as "Repl", so this click must also clear a flag that start-up had set.
    frm->Option3_Click();
    EXPECT_EQ(s.nIsSqlSvr, 1);
    EXPECT_EQ(s.nIsRepl, 0);
    EXPECT_TRUE(c.Option3.Value && !c.Option2.Value);
    EXPECT_EQ(s.sCurType, "Repl") << "the buttons leave the entry's type alone";
    EXPECT_EQ(s.sLogType[1], "Repl");

    // Tivoli clears the marks but scanning keeps the last detector chosen.
    frm->Option5_Click();
    EXPECT_TRUE(c.Option5.Value);
    EXPECT_FALSE(c.Option1.Value || c.Option2.Value || c.Option3.Value || c.Option4.Value);
    EXPECT_EQ(s.nIsSqlSvr, 1);

    frm->Option3_Click();
    // A second click must not switch the choice off.
    frm->Option3_Click();  // the button already selected
    EXPECT_EQ(s.nIsSqlSvr, 1);
    EXPECT_EQ(s.nIsOrch + s.nIsRepl + s.nIsBdwSvr, 0);
}

TEST_F(FormLoadTest, EndClosesOpenFilesAndEndsTheProgram) {
    auto frm = loadWithEntryOneType("Orch");
    // Leaves a file open under a number from freeFile, so that getting 1 from freeFile after the
    // end shows the number was released.
    frm->files().openOutput(frm->files().freeFile(), dir.file("open.txt"));
    frm->mnuEnd_Click(3);
    EXPECT_EQ(frm->programEnded(), 0);
    EXPECT_EQ(frm->files().freeFile(), 1);
}

}  // namespace
}  // namespace vigilog::testing

namespace vigilog::testing {
namespace {

TEST(HelpIndexTest, OpensThePageBesideTheConfigurationByItsFullPath) {
    ScriptedHost host;
    // Form_Load is not called and no configuration is written: the handler works from the path
    // alone. A bare file name is resolved against the current folder.
    Frm1 relative(host, "Setup.cfg");
    relative.MnuHlpNdx_Click();
    Frm1 nested(host, "/etc/vigilog/Setup.cfg");
    nested.MnuHlpNdx_Click();
    // Stops the test here on a wrong count, since the lines below index both elements.
    ASSERT_EQ(host.openedDocuments.size(), 2u);
    EXPECT_EQ(host.openedDocuments[0], (std::filesystem::current_path() / "index.htm").string());
    EXPECT_EQ(host.openedDocuments[1], "/etc/vigilog/index.htm");
    EXPECT_TRUE(host.shown.empty()) << "nothing is reported, found or not";
}

TEST(HelpIndexTest, PageBesideTheConfigurationWinsAndTheInstalledOneStandsInWhenItIsMissing) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("cfg"));
    std::filesystem::create_directories(dir.file("usr/share/vigilog"));
    const std::string cfg = dir.file("cfg/Setup.cfg");
    const std::string program = dir.file("usr/bin/vigilog");  // only its folder matters
    const std::string beside = dir.file("cfg/index.htm");
    // Found from the program's folder: from usr/bin up to usr, then down to share/vigilog.
    const std::string installed = dir.file("usr/share/vigilog/index.htm");
    struct Case {
        const char* what;
        bool besideExists, installedExists;
        std::string programFile, expected;
    };
    // The page beside the configuration is also the answer when neither exists, and when an empty
    // program path leaves no way to the installed one.
    const Case cases[] = {
        {"both there", true, true, program, beside},
        {"only the installed page", false, true, program, installed},
        {"neither", false, false, program, beside},
        {"program's place unknown", false, true, "", beside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share both paths, so pages left by the case before must go first. Removing a
        // file that is not there is no error.
        std::filesystem::remove(beside);
        std::filesystem::remove(installed);
        if (c.besideExists) writeFile(beside, "<html></html>");
        if (c.installedExists) writeFile(installed, "<html></html>");
        EXPECT_EQ(helpPageFor(cfg, c.programFile), c.expected);
    }
}

}  // namespace
}  // namespace vigilog::testing
