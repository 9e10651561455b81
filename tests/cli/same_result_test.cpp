/*
 * Scans the same log once through the window's logic and once with vigilog-scan, and compares the
 * two result files as text. The window runs in this process on a scripted host with a fake clock,
 * the headless scan as a command with --at. Both write to the same result path, so the window's
 * output has to be read, and the file put back or removed, before the headless scan starts.
 * Date-times are blanked before the comparison.
 */
#include <filesystem>
#include <regex>

#include "core/frm1.h"
#include "scan_fixture.h"
#include "support/scripted_host.h"

namespace vigilog::testing {
namespace {

// The result file with every date-time text of the general date format made alike.
std::string withoutDateTimes(const std::string& text) {
    // The time is optional and counts just with AM or PM. In a log line such as "12/22/2026
    // 09:00:00 Posted" the date alone is replaced and the time is still compared; a two-digit year
    // as in "12/22/26" does not match at all.
    static const std::regex dateTime(R"(\d{1,2}/\d{1,2}/\d{4}( \d{1,2}:\d{2}:\d{2} [AP]M)?)");
    return std::regex_replace(text, dateTime, "<date-time>");
}

class SameResultTest : public ScanFixture {
protected:
    // Start Scanner in the window's logic at 10:00 on 22 December 2026, one pass, as an operator would.
    std::string scanInWindow(int entry, bool append) {
        ScriptedHost host;
        host.fakeClock.set(2026, 12, 22, 10, 0, 0);
        Frm1 frm(host, cfg);
        // Has to come before the controls are set: it is the form's start-up step, and the entry
        // chosen and the boxes below are changes made to a loaded form.
        frm.Form_Load();
        frm.controls.VScroll1.Value = static_cast<int16_t>(entry);
        frm.VScroll1_Change();
        frm.controls.Check2.Value = 0;
        frm.Check2_Click();
        // Appending or replacing is decided by this box, the counterpart of --append.
        frm.controls.Check3.Value = append ? 1 : 0;
        frm.StartBut_Click();
        // The pass is over when StartBut_Click returns, so the file is complete here.
        return readFile(config.entries[entry].result);
    }
};

TEST_F(SameResultTest, TheHeadlessScanWritesWhatTheWindowWritesForEveryLogType) {
    setEntry(1, "Orch", "orch.log", "orch.txt", "ORCH-01");
    setEntry(2, "Repl", "repl.log", "repl.txt", "REPL-01");
    setEntry(3, "SqlSvr", "dbcc.out", "dbcc.txt", "SYB-01");
    setEntry(4, "BdwSvr", "bdw.log", "bdw.txt", "BDW-01");
    setEntry(5, "Orch", "stale.log", "stale.txt", "ORCH-02");
    writeConfig();
    writeLog("orch.log", {orchLine("Failed to open the queue."), orchLine("Posted."), "   continued on this line",
                          orchLine("Could not post."), orchLine("Cannot process order 7."), orchLine("Posted."),
                          orchLine("Posted."), orchLine("Attempt to insert invalid row.")});
    writeLog("repl.log", {kReplStamp + "Replicated 10 rows", " 12/22/26 09:20:00 AM  Replicated 3 rows"});
    writeLog("dbcc.out", {"DBCC CHECKDB line 1Failed to allocate page.", "DBCC CHECKDB line 2 all fine",
                          "DBCC CHECKDB line 3 all fine", "DBCC CHECKDB line 4Failed to read page."});
    writeLog("bdw.log", {orchLine("Posted."), orchLine("Posted."), orchLine("Failed to load batch.")});
    writeLog("stale.log", {orchLine("Posted."), orchLine("Failed to post.", "12/22/2026 08:00:00")});

    for (int entry = 1; entry <= 5; ++entry) {
        // Replacing comes first: the section it leaves in the result file is what the second round
        // appends to.
        for (bool append : {false, true}) {
            SCOPED_TRACE("entry " + std::to_string(entry) + (append ? " appending" : ""));
            const std::string result = config.entries[entry].result;
            // Appending after a section of its own makes both start from the same file.
            if (!append) writeFile(result, "");
            // Put back after the window's scan, so that the headless scan starts from the same
            // bytes and not behind the window's section.
            const std::string before = readFile(result);
            const std::string window = scanInWindow(entry, append);
            writeFile(result, before);
            std::vector<std::string> args{"--entry", std::to_string(entry), "--at", kAt};
            if (append) args.push_back("--append");
            const auto r = scan(args);
            ASSERT_NE(r.exitStatus, 3) << r.out;
            const std::string headless = readFile(result);
            // Without this, two scans that both wrote nothing would compare as equal.
            EXPECT_GT(window.size(), before.size() + 200) << "a whole section was written";
            EXPECT_EQ(withoutDateTimes(headless), withoutDateTimes(window));
        }
    }
}

// The same comparison with drop-in rules in force, plus a check that the rules had their effect,
// since two scans that both ignored them would agree as well.
TEST_F(SameResultTest, TheWindowJudgesByAnEntrysRulesAsTheHeadlessScanDoes) {
    setEntry(1, "Orch", "orch.log", "orch.txt", "ORCH-01");
    setEntry(2, "SqlSvr", "dbcc.out", "dbcc.txt", "SYB-01");
    setEntry(3, "Orch", "stale.log", "stale.txt", "ORCH-02");
    writeConfig();
    writeLog("orch.log",
             {orchLine("Failed to open the queue."), orchLine("Posted."), orchLine("Failed to post (known)."),
              orchLine("Posted."), orchLine("Upstream gone."), orchLine("Posted.")});
    writeLog("dbcc.out", {"DBCC CHECKDB line 1Failed to allocate page.", "DBCC CHECKDB line 2 Deadlock victim",
                          "DBCC CHECKDB line 3 all fine"});
    writeLog("stale.log", {orchLine("Posted.")});
    const std::string folder = dir.file("Setup.d");
    std::filesystem::create_directory(folder);
    // Entry 1 counts "Failed to open" and "Upstream gone" and drops the known failure, 2 errors.
    // Entry 2 drops "allocate" and gains "Deadlock", 1 error. Entry 3 has a line ten minutes old
    // against a limit of 10, which is a timeout with no errors.
    writeFile(folder + "/10-rules.toml",
              "[entry.1]\nignore = [\"known\"]\nerrors = [\"^.{19}Upstream\"]\n"
              "[entry.2]\nignore = [\"allocate\"]\nerrors = [\"Deadlock\"]\n"
              "[entry.3]\nage_limit_minutes = 10\n");
    struct Expected {
        int entry;
        const char* present;  // in both result files
        const char* absent;
        long errors;
    };
    // The SQL Server record shows the line before its error, ignored or not.
    const Expected cases[] = {
        {1, "Upstream gone.", "(known)", 2}, {2, "Deadlock", "Upstream", 1}, {3, "Timeout", "Upstream", 0}};
    for (const Expected& c : cases) {
        SCOPED_TRACE("entry " + std::to_string(c.entry));
        const std::string result = config.entries[c.entry].result;
        const std::string window = scanInWindow(c.entry, false);
        // The window's text is already in memory; with the file gone, what is read back below can
        // come from the headless scan alone.
        std::filesystem::remove(result);
        const auto r = scan({"--entry", std::to_string(c.entry), "--at", kAt});
        ASSERT_NE(r.exitStatus, 3) << r.out;
        EXPECT_EQ(figure(r, "errors"), c.errors) << r.out;
        EXPECT_TRUE(contains(window, c.present)) << window;
        EXPECT_FALSE(contains(window, c.absent)) << window;
        EXPECT_EQ(withoutDateTimes(readFile(result)), withoutDateTimes(window));
    }
}

}  // namespace
}  // namespace vigilog::testing
