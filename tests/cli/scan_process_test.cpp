/*
 * Runs vigilog-scan as a real process on configurations and logs made in a temporary folder, and
 * checks its exit status, status line, standard error and result files. A test usually fills
 * `config` with setEntry(), puts it on disk with writeConfig(), writes the logs and calls scan();
 * setEntry() alone changes nothing that the program sees. The exit status is 0 for OK, 1 for
 * WARNING, 2 for CRITICAL and 3 for UNKNOWN. Ages are fixed by --at, or left unjudged by
 * --all-days, so that the day of the run does not matter. The tests of SIGTERM hold a ScanProcess
 * themselves and watch the result file for the moment to send the signal.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "scan_fixture.h"

namespace vigilog::testing {
namespace {

using namespace std::chrono_literals;

// Polls until `done` holds or five seconds have passed.
template <class Condition>
bool eventually(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The condition is tried before the clock, so it gets one more try after the last sleep even
    // if the time ran out during it.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// GoogleTest builds a new fixture for every test, so each one starts with a folder and a `config`
// of its own.
class ScanProcessTest : public ScanFixture {};

// Pins the status line for each outcome of a single entry, and that a stale log outranks the
// errors found in it while the errors figure still counts them.
TEST_F(ScanProcessTest, ExitStatusAndFirstLineFollowWhatThePassFound) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int exitStatus;
        std::string firstLine;  // up to the seconds, which vary
    };
    // Lines with the default stamp of 09:50 are 10 minutes old at kAt. Those stamped 09:00 are 60
    // minutes old, over the limit of 40, and only the newest entry is judged: the last case has
    // two fresh lines before nothing newer than its final, stale one.
    const std::vector<Case> cases = {
        {"nothing found",
         {orchLine("Queue ok."), orchLine("Queue ok again.")},
         0,
         "VIGILOG OK - entry 1 ORCH-1: Scanning Completed  0 errors found | errors=0;;;0 lines=2;;;0 seconds="},
        {"error texts",
         {orchLine("Queue ok."), orchLine("Failed to reach the queue."), orchLine("Queue ok.")},
         1,
         "VIGILOG WARNING - entry 1 ORCH-1: Scanning Completed  1 errors found, last: " +
             orchLine("Failed to reach the queue.") + " | errors=1;;;0 lines=3;;;0 seconds="},
        {"a stale server",
         {orchLine("Queue ok.", "12/22/2026 09:00:00")},
         2,
         "VIGILOG CRITICAL - entry 1 ORCH-1: Timeout Error (server may have stopped), newest entry 60 min old, limit "
         "40 | "
         "errors=0;;;0 lines=1;;;0 seconds="},
        {"errors and then a stale server",
         {orchLine("Could not post."), orchLine("Failed to post."), orchLine("Queue ok.", "12/22/2026 09:00:00")},
         2,
         "VIGILOG CRITICAL - entry 1 ORCH-1: Timeout Error (server may have stopped), newest entry 60 min old, limit "
         "40 | "
         "errors=2;;;0 lines=3;;;0 seconds="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setEntry(1, "Orch", "orch.log", "orch.txt", "ORCH-1");
        writeConfig();
        writeLog("orch.log", c.lines);
        // The seconds differ from run to run, so the first line is compared only up to "seconds=".
        const auto r = scan({"--entry", "1", "--at", kAt});
        EXPECT_EQ(r.exitStatus, c.exitStatus);
        EXPECT_TRUE(startsWith(r.firstLine(), c.firstLine)) << r.firstLine();
        // The status line is the whole output: nothing may follow it.
        EXPECT_EQ(r.out, r.firstLine() + "\n");
        EXPECT_EQ(r.err, "");
        // The footer is the last line but one, since a date-time line comes after it.
        EXPECT_TRUE(startsWith(resultLines("orch.txt").end()[-2], kFooterStart)) << "the pass ran to its footer";
    }
}

// Each case spoils one thing about an entry that is otherwise in order, so the reason named can
// only be that one.
TEST_F(ScanProcessTest, AnEntryThatCannotBeScannedIsUnknownAndNamesTheReason) {
    writeLog("orch.log", {orchLine("Queue ok.")});
    struct Case {
        const char* name;
        std::string type, log, result;
        std::string firstLine;
    };
    // setEntry() leaves a result name that starts with "/" as it is, which lets /dev/full through:
    // on Linux every write to that device fails with ENOSPC, as on a full disk.
    const std::vector<Case> cases = {
        {"a mistyped log type", "orch", "orch.log", "r.txt",
         "VIGILOG UNKNOWN - entry 1 SRV: entry 1 has the unknown log type \"orch\" (Orch, Repl, SqlSvr or BdwSvr)"},
        {"a missing log", "Orch", "missing.log", "r.txt",
         "VIGILOG UNKNOWN - entry 1 SRV: cannot open the log " + dir.file("missing.log") +
             ": No such file or directory (ENOENT)"},
        {"a result file in a missing folder", "Orch", "orch.log", "no/such/r.txt",
         "VIGILOG UNKNOWN - entry 1 SRV: cannot open the result file " + dir.file("no/such/r.txt") +
             ": No such file or directory (ENOENT)"},
        {"a full disk", "Orch", "orch.log", "/dev/full",
         "VIGILOG UNKNOWN - entry 1 SRV: cannot write the result file /dev/full: No space left on device (ENOSPC)"},
        {"no result file", "Orch", "orch.log", "", "VIGILOG UNKNOWN - entry 1 SRV: entry 1 has no result file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setEntry(1, c.type, c.log, c.result, "SRV");
        // setEntry() passes an empty name through dir.file(), so the field is emptied afterwards
        // to reach the program as no name at all.
        if (c.result.empty()) config.entries[1].result.clear();
        writeConfig();
        // No --entry is given: the expected lines show that entry 1 is then the one scanned.
        const auto r = scan({"--at", kAt});
        EXPECT_EQ(r.exitStatus, 3);
        EXPECT_EQ(r.firstLine(), c.firstLine) << "a check without a completed pass has no performance data";
    }
}

TEST_F(ScanProcessTest, AnUnusedEntryAndAnUnreadableConfigurationAreUnknown) {
    // No entry has been set yet, so entry 7 is blank in this file.
    writeConfig();
    auto r = scan({"--entry", "7"});
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_EQ(r.firstLine(), "VIGILOG UNKNOWN - entry 7: entry 7 is not in use");
    // A log without a type is filled in, wrongly: its empty type is what to mend.
    setEntry(7, "", "orch.log", "r.txt", "");
    writeConfig();
    r = scan({"--entry", "7"});
    EXPECT_EQ(r.exitStatus, 3);
    // The server name is empty too, so the line has "entry 7:" with nothing between the number and
    // the colon.
    EXPECT_EQ(r.firstLine(),
              "VIGILOG UNKNOWN - entry 7: entry 7 has the unknown log type \"\" (Orch, Repl, SqlSvr or BdwSvr)");

    const std::string missing = dir.file("nowhere.cfg");
    for (const std::vector<std::string>& mode : {std::vector<std::string>{"--entry", "1"}, {"--all"}, {"--list"}}) {
        SCOPED_TRACE(mode[0]);
        std::vector<std::string> args{"--config", missing};
        args.insert(args.end(), mode.begin(), mode.end());
        // Called directly, because scan() would put the existing configuration in front.
        r = runScan(args);
        EXPECT_EQ(r.exitStatus, 3);
        EXPECT_TRUE(startsWith(r.firstLine(), "VIGILOG UNKNOWN - ")) << r.firstLine();
        EXPECT_TRUE(contains(r.firstLine(), missing)) << r.firstLine();
        EXPECT_TRUE(contains(r.firstLine(), "No such file or directory")) << r.firstLine();
        EXPECT_TRUE(contains(r.firstLine(), "vigilog-scan --new-config --config " + missing + " creates an empty one"))
            << "the command that mends it, as the window names it: " << r.firstLine();
        // The bar opens the performance data, and without a configuration there are no figures to
        // give.
        EXPECT_FALSE(contains(r.out, "|")) << r.out;
    }
}

// What was read from a pipe is gone, so a program that opened the configuration again for a later
// entry would find it empty.
TEST_F(ScanProcessTest, AConfigurationFromAPipeIsReadOnceAndServesEveryEntry) {
    setEntry(1, "Orch", "one.log", "one.txt", "ONE");
    setEntry(2, "Orch", "two.log", "two.txt", "TWO");
    writeConfig();
    writeLog("one.log", {orchLine("Failed to post.")});
    writeLog("two.log", {orchLine("Posted.")});
    // Both modes need entry 2, which stands behind entry 1 in the file.
    for (const char* mode : {"--all", "--entry 2"}) {
        SCOPED_TRACE(mode);
        const std::string script =
            "'" + std::string(VIGILOG_SCAN_PATH) + "' --config <(cat '" + cfg + "') " + mode + " --at '" + kAt + "'";
        // Process substitution, `<(...)`, is a feature of bash that a plain sh need not have.
        const auto r = runProgram("/bin/bash", {"-c", script});
        // With --all the error in entry 1 makes the status 1, with --entry 2 it is 0; either is
        // right here.
        EXPECT_LE(r.exitStatus, 1) << r.out << r.err;
        EXPECT_TRUE(r.out.find("entry 2 TWO: Scanning Completed  0 errors found") != std::string::npos) << r.out;
    }
}

// The entries used are 1, 2, 4 and 6, so the gaps also show that unused entries are neither
// counted nor listed.
TEST_F(ScanProcessTest, AllWithAMissingLogMakesThatEntryUnknownAndCompletesTheOthers) {
    setEntry(1, "Orch", "a.log", "a.txt", "A");
    setEntry(2, "Orch", "missing.log", "b.txt", "B");
    setEntry(4, "SqlSvr", "c.log", "c.txt", "C");
    setEntry(6, "Repl", "d.log", "d.txt", "D");
    writeConfig();
    writeLog("a.log", {orchLine("Queue ok.")});
    // A SqlSvr line carries no stamp, and its error text may follow other text directly.
    writeLog("c.log", {"DBCC CHECKDB line 1Failed to allocate page."});
    writeLog("d.log", {kReplStamp + "Replicated 10 rows"});

    const auto r = scan({"--all", "--at", kAt});
    EXPECT_EQ(r.exitStatus, 3);
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < r.out.size();) {
        const size_t end = r.out.find('\n', pos);
        lines.push_back(r.out.substr(pos, end - pos));
        pos = end + 1;
    }
    // One summary line and one line for each of the four entries in use.
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_TRUE(
        startsWith(lines[0], "VIGILOG UNKNOWN - 4 entries: 1 UNKNOWN, 1 WARNING, 2 OK | errors=1;;;0 lines=3;;;0 "))
        << lines[0];
    // Below the summary an entry's line has no "VIGILOG" in front and no figures of its own; those
    // stand in the first line under entryN_ labels.
    EXPECT_EQ(lines[1], "OK - entry 1 A: Scanning Completed  0 errors found");
    EXPECT_TRUE(contains(lines[0], " entry1_errors=0;;;0 entry1_lines=1;;;0 ")) << lines[0];
    EXPECT_FALSE(contains(lines[0], "entry2_")) << "an entry without a completed pass has no figures: " << lines[0];
    EXPECT_EQ(lines[2], "UNKNOWN - entry 2 B: cannot open the log " + dir.file("missing.log") +
                            ": No such file or directory (ENOENT)");
    EXPECT_TRUE(startsWith(lines[3], "WARNING - entry 4 C: Scanning Completed  1 errors found, last: ")) << lines[3];
    EXPECT_TRUE(contains(lines[0], " entry4_errors=1;;;0 entry4_lines=1;;;0 ")) << lines[0];
    EXPECT_EQ(lines[4], "OK - entry 6 D: Scanning Completed  0 errors found");
    // A failure in entry 2 must not cut short the entries before or after it.
    for (const char* result : {"a.txt", "c.txt", "d.txt"}) {
        SCOPED_TRACE(result);
        EXPECT_TRUE(startsWith(resultLines(result).end()[-2], kFooterStart));
    }
    EXPECT_FALSE(::access(dir.file("b.txt").c_str(), F_OK) == 0) << "the missing log is opened before its result";
}

// The ranking is CRITICAL, UNKNOWN, WARNING, OK. It does not follow the numbers: status 2 wins
// over status 3, so taking the highest exit status would be wrong.
TEST_F(ScanProcessTest, UnderAllTheWorstEntryDecides) {
    // Entry 1 gives WARNING for its error, entry 2 UNKNOWN for the mistyped "orch", and entry 3
    // CRITICAL, since its only line is a day and ten minutes old.
    setEntry(1, "Orch", "errors.log", "1.txt", "");
    setEntry(2, "orch", "errors.log", "2.txt", "");
    setEntry(3, "Orch", "stale.log", "3.txt", "");
    writeLog("errors.log", {orchLine("Failed to post.")});
    writeLog("stale.log", {orchLine("Queue ok.", "12/21/2026 09:50:00")});
    writeConfig();
    auto r = scan({"--all", "--at", kAt});
    EXPECT_EQ(r.exitStatus, 2) << "CRITICAL outweighs UNKNOWN and WARNING";
    EXPECT_TRUE(startsWith(r.firstLine(), "VIGILOG CRITICAL - 3 entries: 1 CRITICAL, 1 UNKNOWN, 1 WARNING | "));

    // A blank entry is out of use, which leaves UNKNOWN and WARNING to compete.
    config.entries[3] = {};
    writeConfig();
    r = scan({"--all", "--at", kAt});
    EXPECT_EQ(r.exitStatus, 3) << "UNKNOWN outweighs WARNING";
    EXPECT_TRUE(startsWith(r.firstLine(), "VIGILOG UNKNOWN - 2 entries: 1 UNKNOWN, 1 WARNING | "));
}

// Long logs with error records throughout, so that two passes writing one file at once would mix.
std::vector<std::string> longLog(const std::string& tag) {
    // Every 50th line is an error, which makes 100 in each log. The tag is the last word of a
    // line, and the test below relies on that to tell which log a record came from.
    std::vector<std::string> lines;
    for (int i = 1; i <= 5000; ++i) lines.push_back(orchLine((i % 50 == 0 ? "Failed to post " : "Posted ") + tag));
    return lines;
}

// Entries 2 and 5 write to shared.txt, while entry 3 between them has a file of its own. Order and
// wholeness of the sections are read from the shared file, first without --append and then with
// it.
TEST_F(ScanProcessTest, EntriesSharingAResultFileAreScannedOneAfterAnotherInEntryOrder) {
    setEntry(2, "Orch", "two.log", "shared.txt", "TWO");
    setEntry(3, "Orch", "three.log", "three.txt", "THREE");
    setEntry(5, "Orch", "five.log", "shared.txt", "FIVE");
    writeConfig();
    writeLog("two.log", longLog("two"));
    writeLog("three.log", longLog("three"));
    writeLog("five.log", longLog("five"));

    // No --at is needed, as --all-days leaves the age of the fixed stamps unjudged.
    auto r = scan({"--all", "--all-days"});
    EXPECT_EQ(r.exitStatus, 1) << r.out;
    auto lines = resultLines("shared.txt");
    ASSERT_GT(lines.size(), 4u);
    // Entry 5 comes last and starts the file afresh, so entry 2's section is gone and one header
    // remains.
    EXPECT_EQ(lines[2], "Scanning File: " + dir.file("five.log")) << "without --append the last entry's section";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return startsWith(l, kHeaderStart); }), 1);

    r = scan({"--all", "--all-days", "--append"});
    EXPECT_EQ(r.exitStatus, 1);
    lines = resultLines("shared.txt");
    // The first run's section of entry 5, then this run's sections of entries 2 and 5, each whole.
    std::vector<std::string> files;
    // An error line is held against the latest "Scanning File: " line above it. Two passes writing
    // at once would put records of one log under the other's name.
    std::string section;  // the file of the section being read
    for (const auto& l : lines) {
        if (startsWith(l, "Scanning File: ")) {
            // The prefix "Scanning File: " is 15 characters long, so the rest is the path.
            section = l.substr(15);
            files.push_back(section);
        }
        if (startsWith(l, " ") && l.find("Failed to post") != std::string::npos) {
            // A record ending in "Failed to post two" gives the tag "two" and so must stand in the
            // section of two.log.
            const std::string tag = l.substr(l.rfind(' ') + 1);
            EXPECT_EQ(section, dir.file(tag + ".log")) << "a record of one log inside another's section";
        }
    }
    EXPECT_EQ(files, (std::vector<std::string>{dir.file("five.log"), dir.file("two.log"), dir.file("five.log")}));
    // One footer from the first run and two from the second: no section was left unfinished.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return startsWith(l, kFooterStart); }), 3);
}

// Neither log exists, yet the expected line names the shared result file: the refusal comes in
// place of a complaint about a missing log.
TEST_F(ScanProcessTest, ContinuousWithAllRefusesEntriesSharingAResultFile) {
    setEntry(1, "Orch", "a.log", "shared.txt", "");
    setEntry(2, "Orch", "b.log", "shared.txt", "");
    writeConfig();
    const auto r = scan({"--all", "--continuous"});
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_EQ(r.firstLine(), "VIGILOG UNKNOWN - entries 1 and 2 share the result file " + dir.file("shared.txt") +
                                 ": --all --continuous needs a result file of its own for every entry");
}

// Two empty result names are equal as text, but they must not count as one shared file. Otherwise
// --continuous would give the refusal of the test above instead of a reason for each entry.
TEST_F(ScanProcessTest, EntriesWithoutAResultFileAreEachUnknownAndShareNoFile) {
    writeLog("a.log", {orchLine("Queue ok.")});
    for (int n : {2, 3}) {
        setEntry(n, "Orch", "a.log", "unused", n == 2 ? "TWO" : "THREE");
        config.entries[n].result.clear();
    }
    writeConfig();
    // With --continuous the run must end by itself here, since no entry is left that could be
    // scanned again.
    for (const auto& mode : {std::vector<std::string>{"--all"}, {"--all", "--continuous"}}) {
        SCOPED_TRACE(mode.back());
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"--at", kAt});
        const auto r = scan(args);
        EXPECT_EQ(r.exitStatus, 3);
        const auto lines = outputLines(r.out);
        // The summary, then one line for each of the two entries.
        ASSERT_EQ(lines.size(), 3u) << r.out;
        EXPECT_EQ(lines[1], "UNKNOWN - entry 2 TWO: entry 2 has no result file");
        EXPECT_EQ(lines[2], "UNKNOWN - entry 3 THREE: entry 3 has no result file");
    }
}

TEST_F(ScanProcessTest, SigtermDuringAPassWritesThePendingRecordAndEndsWithTheInterruptionLine) {
    // A pipe as the log: the pass stays open, between lines, for as long as the test holds the writing end.
    ::signal(SIGPIPE, SIG_IGN);
    const std::string log = dir.file("live.log");
    // The pipe must exist before the scan starts, as a missing log would end the entry as UNKNOWN.
    ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    setEntry(1, "Orch", "live.log", "live.txt", "LIVE");
    writeConfig();
    // Held open for writing before the scan starts, so that the scan waits for lines instead of finding
    // a pipe that nobody writes to (which reads as an empty log).
    const int fd = ::open(log.c_str(), O_RDWR | O_CLOEXEC);
    // O_RDWR opens a pipe on Linux without waiting for a reader. O_CLOEXEC keeps the scan from
    // inheriting this descriptor, so the test alone holds the writing end.
    ASSERT_GE(fd, 0);
    ScanProcess process({"--config", cfg, "--continuous", "--all-days"});
    // The ASSERT inside returns from the lambda only, so after a failed write the test goes on,
    // though it is marked as failed.
    auto send = [&](const std::string& line) {
        const std::string bytes = line + "\r\n";
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    };
    send(orchLine("Posted."));
    send(orchLine("Failed to post."));
    send(orchLine("Posted again."));
    // An error line before the signal: its record is still pending when the signal ends the pass.
    send(orchLine("Failed to post again."));
    // The record written at line 3 shows that the pass has read three lines; line 4 is in the pipe
    // already, so a moment later the scan waits for line 5, and the signal ends that wait.
    ASSERT_TRUE(eventually([&] { return resultLines("live.txt").size() >= 8; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    process.signal(SIGTERM);
    // The limit of 20 seconds turns a scan that ignores the signal into a failure, with the state
    // of its threads in the text.
    const auto r = process.finish(20);
    ::close(fd);

    EXPECT_EQ(r.exitStatus, 3) << "no pass was completed";
    EXPECT_EQ(r.firstLine(), "VIGILOG UNKNOWN - entry 1 LIVE: stopped before a pass was completed");
    const auto lines = resultLines("live.txt");
    // The first four lines open the section. The min() keeps the range valid when the file is
    // shorter: `body` is then empty and the next check fails cleanly.
    const std::vector<std::string> body(lines.begin() + std::min<size_t>(4, lines.size()), lines.end());
    ASSERT_EQ(body.size(), 9u);
    EXPECT_EQ(body[4], " 2 " + orchLine("Failed to post."));
    EXPECT_EQ(body[5], " 3 " + orchLine("Posted again."));
    EXPECT_EQ(body[6], " 4 " + orchLine("Failed to post again."));
    EXPECT_EQ(body[7], "#1-=-=-=-=- ");
    // The interruption line is the last one; it stands where a completed pass would have its
    // footer.
    EXPECT_TRUE(startsWith(body[8], kInterrupted)) << body[8];
}

TEST_F(ScanProcessTest, SigtermDuringTheRescanWaitLeavesTheLastSectionWholeAndReportsIt) {
    setEntry(1, "Orch", "orch.log", "orch.txt", "ORCH");
    writeConfig();
    // One error with a line on either side, so the record is complete before the log ends and
    // nothing is pending when the signal comes.
    writeLog("orch.log", {orchLine("Posted."), orchLine("Failed to post."), orchLine("Posted.")});
    // The delay is in minutes. With --append a second pass would add to the file instead of
    // replacing it, so the line count below would show it.
    ScanProcess process({"--config", cfg, "--continuous", "--delay", "5", "--all-days", "--append"});
    // The first pass is done when its footer and the date-time line after it are in the file.
    ASSERT_TRUE(eventually([&] {
        const auto lines = resultLines("orch.txt");
        // The size comes first because end()[-2] needs two lines. The last condition waits for the
        // closing line to have its CR LF, as the file may be read while it is being written.
        return lines.size() >= 2 && startsWith(lines.end()[-2], kFooterStart) && !lines.back().ends_with("<no CR LF>");
    }));
    const auto signalled = std::chrono::steady_clock::now();
    process.signal(SIGTERM);
    const auto r = process.finish(20);
    // Three seconds leave room for a slow machine and are still far below the five minutes of the
    // delay.
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 3s) << "the wait of five minutes ends with the signal";

    // Unlike the test above, a pass was completed, so its result of one error is reported although
    // the run was stopped.
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(
        startsWith(r.firstLine(), "VIGILOG WARNING - entry 1 ORCH: Scanning Completed  1 errors found, last: "));
    const auto lines = resultLines("orch.txt");
    // Four opening lines, four of the record, then the footer and the date-time line: the signal
    // has added nothing.
    ASSERT_EQ(lines.size(), 4u + 4u + 2u);
    EXPECT_TRUE(startsWith(lines[8], kFooterStart));
    for (const auto& l : lines) EXPECT_FALSE(startsWith(l, kInterrupted));
}

TEST_F(ScanProcessTest, ALineWhoseDateFailsIsReportedCountedAndPassedOver) {
    setEntry(1, "Orch", "orch.log", "orch.txt", "ORCH");
    writeConfig();
    writeLog("orch.log", {orchLine("Posted."), "99/99/9999 10:00:00Failed to post.", orchLine("Failed to post.")});
    const auto r = scan({"--at", kAt});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(startsWith(r.firstLine(), "VIGILOG WARNING - entry 1 ORCH: Scanning Completed  1 errors found, last: " +
                                              orchLine("Failed to post.") + " | errors=1;;;0 lines=3;;;0 seconds="))
        << r.firstLine();
    // The failures figure comes last, after the seconds.
    EXPECT_TRUE(r.firstLine().ends_with(" failures=1;;;0")) << r.firstLine();
    EXPECT_EQ(r.err, "vigilog-scan: entry 1: line 2 passed over: Date outside the years 100 to 9999\n");
    EXPECT_TRUE(startsWith(resultLines("orch.txt").end()[-2], kFooterStart));
}

TEST_F(ScanProcessTest, AtMakesAFixedLogFreshOrTooOld) {
    setEntry(1, "Orch", "orch.log", "orch.txt", "ORCH");
    writeConfig();
    writeLog("orch.log", {orchLine("Posted.")});  // stamped 09:50:00 on 22 December 2026
    // The limit is reached at exactly 40 minutes: 39 minutes 59 seconds is still OK, 40 is
    // CRITICAL. The last case is 24 hours and 5 minutes old; comparing times of day alone would
    // make that 5 minutes.
    const std::vector<std::pair<std::string, int>> cases = {
        {"2026-12-22 10:00:00", 0},  // ten minutes old
        {"2026-12-22 10:29:59", 0},
        {"2026-12-22 10:30:00", 2},  // forty minutes old
        {"2026-12-23 09:55:00", 2},  // yesterday's
    };
    for (const auto& [at, status] : cases) {
        SCOPED_TRACE(at);
        EXPECT_EQ(scan({"--at", at}).exitStatus, status);
    }
}

TEST_F(ScanProcessTest, OptionsSetTheCheckBoxesAndTheReplicatorLimit) {
    // Each entry is there for one rule: 1 for an old log, 2 for a fresh one with an error, 3 to 5
    // for the other log types. Entries 2 and 5 read the same log, so only their type differs.
    setEntry(1, "Orch", "old.log", "1.txt", "");
    setEntry(2, "Orch", "fresh.log", "2.txt", "");
    setEntry(3, "Repl", "repl.log", "3.txt", "");
    setEntry(4, "SqlSvr", "dbcc.log", "4.txt", "");
    setEntry(5, "BdwSvr", "fresh.log", "5.txt", "");
    writeConfig();
    writeLog("old.log", {orchLine("Failed to post.", "01/05/2020 09:50:00")});
    writeLog("fresh.log", {orchLine("Failed to post.")});
    writeLog("repl.log", {kReplStamp + "Replicated 10 rows"});
    writeLog("dbcc.log", {"DBCC CHECKDB line 1Failed to allocate page."});
    struct Case {
        std::vector<std::string> args;
        int exitStatus;
    };
    // The Replicator line is 10 minutes old, so a delay of 10 is reached and gives CRITICAL, while
    // 11 is not. With --critical-only the error in fresh.log no longer counts, for entry 2 and
    // entry 5 alike.
    const std::vector<Case> cases = {
        {{"--entry", "1"}, 2},                // today only: too old, not searched
        {{"--entry", "1", "--all-days"}, 1},  // every line searched, age not judged
        {{"--entry", "2"}, 1},
        {{"--entry", "2", "--critical-only"}, 0},  // only the age is judged
        {{"--entry", "3"}, 0},                     // ten minutes under a limit of 22
        {{"--entry", "3", "--repl-delay", "10"}, 2},
        {{"--entry", "3", "--repl-delay", "11"}, 0},
        {{"--entry", "5", "--critical-only"}, 0},  // BDW logs carry the Orchestrator's texts
        {{"--entry", "4", "--critical-only"}, 1},  // a DBCC log has no age: its failures still count
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // --at goes in before the trace is made, so a failure shows the full set of options.
        args.insert(args.end(), {"--at", kAt});
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(scan(args).exitStatus, c.exitStatus);
    }
}

TEST_F(ScanProcessTest, AfterNinePmTheRunEndsAndItsPassIsReported) {
    setEntry(1, "Orch", "orch.log", "orch.txt", "ORCH");
    writeConfig();
    // The line is 10 minutes old at 21:30, so its age gives no reason for anything but OK.
    writeLog("orch.log", {orchLine("Posted.", "12/22/2026 21:20:00")});
    const auto r = scan({"--at", "2026-12-22 21:30:00"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_TRUE(startsWith(r.firstLine(), "VIGILOG OK - entry 1 ORCH: Scanning Completed  0 errors found | "));
}

TEST_F(ScanProcessTest, BadArgumentsNameTheProblemShowTheUsageAndExitWithThree) {
    writeConfig();
    // Each pair holds the arguments and the problem as the status line words it. In "--server|x"
    // the bar comes out as "!", because a bar in that line would start the performance data. The
    // numbers lie just outside their ranges, such as 0 and 41 for entries 1 to 40, and 2026-02-29
    // fails because 2026 is no leap year.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"extra"}, "unexpected argument \"extra\""},
        {{"--entry", "0"}, "entry number \"0\" is not a whole number from 1 to 40"},
        {{"--entry", "41"}, "entry number \"41\" is not a whole number from 1 to 40"},
        {{"--entry", "x!"},
         "entry \"x!\" is neither a number from 1 to 40 nor a log's NAME (letters, digits, - and _)"},
        {{"--entry", "-1"}, "entry number \"-1\" is not a whole number from 1 to 40"},
        {{"--entry"}, "option --entry needs an entry number from 1 to 40"},
        {{"--entry", "2", "--all"}, "--entry, --all, --list and --new-config exclude one another"},
        {{"--list", "--new-config"}, "--entry, --all, --list and --new-config exclude one another"},
        {{"-x"}, "unknown option \"-x\""},
        {{"--co"}, "option \"--co\" is ambiguous"},
        {{"-t", "0"}, "timeout \"0\" is not a whole number of seconds from 1 to 86400"},
        {{"--timeout=86401"}, "timeout \"86401\" is not a whole number of seconds from 1 to 86400"},
        {{"-t"}, "option --timeout needs a number of seconds from 1 to 86400"},
        {{"-w", "10:5"}, "warning range \"10:5\" is not a range such as 10, 10:, ~:10, 10:20 or @10:20"},
        {{"-c", "1e3"}, "critical range \"1e3\" is not a range such as 10, 10:, ~:10, 10:20 or @10:20"},
        {{"-c", "@"}, "critical range \"@\" is not a range such as 10, 10:, ~:10, 10:20 or @10:20"},
        {{"--format", "xml"}, "format \"xml\" is neither text nor json"},
        {{"--list", "--prometheus", "m.prom"}, "--prometheus does not go with --list"},
        {{"--server|x"}, "unknown option \"--server!x\""},
        {{"--delay", "547"}, "re-scan delay \"547\" is not a whole number of minutes from 0 to 546"},
        {{"--delay", "-1"}, "re-scan delay \"-1\" is not a whole number of minutes from 0 to 546"},
        {{"--delay", "2.5"}, "re-scan delay \"2.5\" is not a whole number of minutes from 0 to 546"},
        {{"--repl-delay", "0"}, "Replicator delay \"0\" is not a whole number of minutes from 1 to 32767"},
        {{"--repl-delay", "32768"}, "Replicator delay \"32768\" is not a whole number of minutes from 1 to 32767"},
        {{"--continuous=yes"}, "option --continuous takes no value"},
        {{"--config", ""}, "option --config needs a file name"},
        {{"--at", "2026-12-22T10:00:00"},
         "time \"2026-12-22T10:00:00\" is not a valid local time \"YYYY-MM-DD HH:MM:SS\""},
        {{"--at", "2026-02-29 10:00:00"},
         "time \"2026-02-29 10:00:00\" is not a valid local time \"YYYY-MM-DD HH:MM:SS\""},
        {{"--at", "2026-12-22 24:00:00"},
         "time \"2026-12-22 24:00:00\" is not a valid local time \"YYYY-MM-DD HH:MM:SS\""},
        {{"--at", "2026-12-22 10:00"}, "time \"2026-12-22 10:00\" is not a valid local time \"YYYY-MM-DD HH:MM:SS\""},
    };
    for (const auto& [args, problem] : cases) {
        SCOPED_TRACE(problem);
        // scan() puts a valid --config in front, so the case with an empty --config gives that
        // option a second time.
        const auto r = scan(args);
        EXPECT_EQ(r.exitStatus, 3);
        // Standard output stays a single status line; the usage goes to standard error.
        EXPECT_EQ(r.out, "VIGILOG UNKNOWN - " + problem + "\n");
        EXPECT_TRUE(startsWith(r.err, "vigilog-scan: ")) << r.err;
        EXPECT_TRUE(
            contains(r.err, "\nusage: vigilog-scan [--config FILE] [--entry N | --all | --list | --new-config]\n"));
    }
    // The range ends that are allowed.
    setEntry(40, "Orch", "orch.log", "orch.txt", "");
    writeConfig();
    writeLog("orch.log", {orchLine("Posted.")});
    // Entry 40, delays of 546 and 32767, and 29 February of the leap year 2024 are all accepted.
    // The log is stamped 2026, later than this --at, but --all-days leaves its age unjudged.
    EXPECT_EQ(
        scan({"--entry=40", "--delay", "546", "--repl-delay", "32767", "--at", "2024-02-29 09:55:00", "--all-days"})
            .exitStatus,
        0);
}

TEST_F(ScanProcessTest, ListPrintsTheFortyEntriesAsAnAlignedTable) {
    setEntry(1, "Orch", "orchestrator.log", "o.txt", "ORCH-01");
    // The mistyped type is listed as it stands, without a complaint: --list shows the entries and
    // does not judge them.
    setEntry(12, "orch", "x.log", "x.txt", "X");
    writeConfig();
    const auto r = scan({"--list"});
    EXPECT_EQ(r.exitStatus, 0);
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < r.out.size();) {
        const size_t end = r.out.find('\n', pos);
        lines.push_back(r.out.substr(pos, end - pos));
        pos = end + 1;
    }
    // The heading and 40 entries, so lines[n] is entry n.
    ASSERT_EQ(lines.size(), 41u);
    // The columns are taken from the heading, since their place depends on the paths of the
    // temporary folder. A path found at the same position proves the alignment, for the short
    // "x.txt" as for the longer names.
    const size_t sourceColumn = lines[0].find("Source");
    const size_t resultColumn = lines[0].find("Result");
    EXPECT_TRUE(startsWith(lines[0], "Entry  Type  "));
    EXPECT_EQ(lines[1].find(dir.file("orchestrator.log")), sourceColumn) << lines[1];
    EXPECT_EQ(lines[1].find(dir.file("o.txt")), resultColumn) << lines[1];
    EXPECT_EQ(lines[12].find(dir.file("x.txt")), resultColumn) << lines[12];
    // The number is set to the right in five places: three blanks before 12.
    EXPECT_TRUE(startsWith(lines[12], "   12  orch  ")) << lines[12];
    // An unused entry is its number alone, with no blanks after it.
    EXPECT_EQ(lines[40], "   40");
}

TEST_F(ScanProcessTest, WithoutConfigItReadsTheWindowsDefaultFile) {
    setEntry(1, "Orch", "orch.log", "orch.txt", "DEFAULT");
    writeLog("orch.log", {orchLine("Posted.")});
    ASSERT_EQ(::mkdir(dir.file("vigilog").c_str(), 0700), 0);
    // Written to vigilog/Setup.cfg under the folder that XDG_CONFIG_HOME names below, not to
    // `cfg`; writeConfig() would put it where only --config finds it.
    writeFile(dir.file("vigilog/Setup.cfg"), canonicalConfig(config));
    // The server name DEFAULT in the answer shows that this file was read and not one from the
    // real home.
    const auto r = runScan({"--at", kAt}, {"XDG_CONFIG_HOME=" + dir.path()});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_TRUE(startsWith(r.firstLine(), "VIGILOG OK - entry 1 DEFAULT: ")) << r.firstLine();
}

TEST_F(ScanProcessTest, WithoutAUsableHomeThereIsNoDefaultFileAndNothingIsWritten) {
    // Run in the test's folder, where a relative HOME would put its file; `env -u` takes HOME away.
    struct Case {
        const char* what;
        const char* env;
        const char* why;
    };
    // The three ways in which HOME can be of no use, each with XDG_CONFIG_HOME unset, empty or
    // relative as well, so that neither leads to a default path.
    const Case cases[] = {
        {"unset", "env -u HOME -u XDG_CONFIG_HOME", "HOME is not set"},
        {"empty", "env HOME= XDG_CONFIG_HOME=", "HOME is empty"},
        {"relative", "env HOME=home XDG_CONFIG_HOME=cfg", "HOME (home) is not an absolute path"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"--new-config", "--entry 1", "--all", "--list", "--help"}) {
            SCOPED_TRACE(std::string(c.what) + ": " + command);
            // `exec` puts the program in the shell's place, so the exit status and output are
            // those of the scan itself.
            const auto r = runProgram("/bin/sh", {"-c", "cd '" + dir.path() + "' && exec " + c.env + " '" +
                                                            VIGILOG_SCAN_PATH + "' " + command});
            // The folder must be empty, so nothing may be written to it before this loop; the
            // configuration and log come only after it.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0) << "nothing is written";
            EXPECT_FALSE(contains(r.out, "/.config/")) << r.out;
            // Help needs no configuration and still ends with 0, saying in its text that there is
            // no default.
            if (std::string(command) == "--help") {
                EXPECT_EQ(r.exitStatus, 0);
                EXPECT_TRUE(contains(r.out, "the configuration file (no default: HOME is unset,\n")) << r.out;
                continue;
            }
            const std::string problem = std::string("no configuration file: there is no default, since ") + c.why +
                                        " and XDG_CONFIG_HOME names no absolute path; name one with --config FILE";
            EXPECT_EQ(r.exitStatus, 3);
            // Standard error keeps the `;` that the status line writes as `:`.
            std::string onFirstLine = problem;
            std::replace(onFirstLine.begin(), onFirstLine.end(), ';', ':');
            EXPECT_EQ(r.firstLine(), "VIGILOG UNKNOWN - " + onFirstLine);
            EXPECT_EQ(r.err, "vigilog-scan: " + problem + "\n");
        }
    }
    // --config still works without a home.
    setEntry(1, "Orch", "orch.log", "orch.txt", "NAMED");
    writeLog("orch.log", {orchLine("Posted.")});
    writeConfig();
    // `env -u` is needed because the environment given to runProgram() can replace or add
    // variables but not remove them.
    const auto r = runProgram("/usr/bin/env",
                              {"-u", "HOME", "-u", "XDG_CONFIG_HOME", VIGILOG_SCAN_PATH, "--config", cfg, "--at", kAt});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_TRUE(startsWith(r.firstLine(), "VIGILOG OK - entry 1 NAMED: ")) << r.firstLine();
}

TEST_F(ScanProcessTest, HelpAndVersionExitWithZero) {
    for (const char* help : {"--help", "-h"}) {
        // A short home keeps the default path's line within the width too.
        const auto r = runScan({help}, {"HOME=/home/op", "XDG_CONFIG_HOME="});
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.firstLine(), "usage: vigilog-scan [--config FILE] [--entry N | --all | --list | --new-config]");
        for (const char* option :
             {"--repl-delay MINUTES", "--jobs N", "-t, --timeout", "-w, --warning", "-c, --critical", "-v, --verbose",
              "--format", "--prometheus FILE", "--new-config", "-V, --version"})
            EXPECT_TRUE(contains(r.out, option)) << option;
        // Measures each line without its line end, up to 80 characters; `end` is set in the loop's
        // condition.
        for (size_t pos = 0, end; (end = r.out.find('\n', pos)) != std::string::npos; pos = end + 1)
            EXPECT_LE(end - pos, 80u) << r.out.substr(pos, end - pos);
    }
    for (const char* version : {"--version", "-V"}) {
        // The unknown option after it is not complained about: --version settles the run first.
        const auto r = runScan({version, "--bogus"});
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_TRUE(startsWith(r.out, "vigilog-scan ")) << r.out;
    }
}

}  // namespace
}  // namespace vigilog::testing
