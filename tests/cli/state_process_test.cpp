/*
 * Runs the vigilog-scan program as separate processes against logs in a temporary folder and
 * checks what it remembers between runs in a state folder. A typical test writes a log, runs once
 * to store a position, then appends to, renames, copies, replaces or damages something, and runs
 * again. The summary's figures then tell how many lines and errors that later run judged, and the
 * result file tells which lines they were and from which file. The order of these steps matters,
 * since the state file left by one run is the input of the next. Tests about locks, signals, pipes
 * and continuous scans start the process directly, so that they can act while it is running.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "scan_fixture.h"

namespace vigilog::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Keeps the order and the duplicates of the input, so a caller can compare the exact list or take
// its size as a count of occurrences. Prefixes such as " 2 " end in a space so that they match the
// record line numbered 2 and not one numbered 20.
std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (startsWith(l, prefix)) out.push_back(l);
    return out;
}

// Entry 1 is an Orchestrator log scanned with a state folder; every run at kAt unless told otherwise.
class StateProcessTest : public ScanFixture {
protected:
    // Not created here: the first run makes the folder itself, unless a test needs to put
    // something into it beforehand. The initializer reads dir, which belongs to the base class and
    // is therefore already constructed.
    std::string stateDir = dir.file("state");

    void SetUp() override {
        setEntry(1, "Orch", "orch.log", "orch.txt", "ORCH-01");
        writeConfig();
    }
    // Extra arguments go after the common ones. Because the state folder is the same on each call,
    // two calls in one test are two successive runs of the same entry, the second starting from
    // what the first stored.
    ProcessResult run(const std::string& at = kAt, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--entry", "1", "--at", at, "--state-dir", stateDir};
        args.insert(args.end(), more.begin(), more.end());
        return scan(args);
    }
    // Adds to the existing file in place, so its inode and earlier bytes stay as they were. Each
    // element gets a CRLF after it but nothing before it, so the first one continues a last line
    // that was left without its end: "Fai" followed by "led to write" becomes one line.
    void append(const std::string& name, const std::vector<std::string>& lines) {
        std::ofstream out(dir.file(name), std::ios::binary | std::ios::app);
        for (const auto& l : lines) out << l << "\r\n";
    }
    std::vector<std::string> result() const { return resultLines("orch.txt"); }
};

// The three runs see the same two lines. The first counts them, the second finds nothing to count,
// and the third differs from the second in its clock alone.
TEST_F(StateProcessTest, WithoutNewLinesNothingIsCountedAndTheStaleVerdictStillMovesWithTheClock) {
    writeLog("orch.log", {orchLine("Failed to connect"), orchLine(" fine")});
    const auto first = run();
    EXPECT_EQ(first.exitStatus, 1) << first.out;
    EXPECT_EQ(figure(first, "errors"), 1);
    EXPECT_TRUE(fs::exists(stateDir + "/entry-1.state"));
    // Exact equality under the mask: the owner has all rights, while group and others have none.
    EXPECT_EQ(fs::status(stateDir).permissions() & fs::perms::all, fs::perms::owner_all);

    const auto again = run();
    // The error was reported by the run before, so it does not raise the exit status a second
    // time.
    EXPECT_EQ(again.exitStatus, 0) << again.out;
    EXPECT_EQ(figure(again, "errors"), 0);
    EXPECT_EQ(figure(again, "lines"), 0);
    EXPECT_TRUE(again.err.empty()) << again.err;

    // The newest entry is 9:50; at 10:45 it is 55 minutes old, over the limit of 40.
    const auto later = run("2026-12-22 10:45:00");
    // No line was added, so the age of the newest entry has to come from what the earlier runs
    // stored.
    EXPECT_EQ(later.exitStatus, 2) << later.out;
    EXPECT_TRUE(contains(later.firstLine(), "Timeout Error")) << later.out;
}

TEST_F(StateProcessTest, NewLinesAreJudgedAloneAndTheirRecordsCarryTheLogsOwnNumbers) {
    writeLog("orch.log", {orchLine(" one"), orchLine(" two"), orchLine(" three")});
    ASSERT_EQ(run().exitStatus, 0);
    append("orch.log", {orchLine("Could not open"), orchLine(" five")});

    const auto second = run();
    EXPECT_EQ(second.exitStatus, 1) << second.out;
    EXPECT_EQ(figure(second, "errors"), 1);
    EXPECT_EQ(figure(second, "lines"), 2);
    // The record's first line was read by the earlier run; it shows as a scan from the start shows it.
    const auto lines = result();
    const std::vector<std::string> expected = {" 3 " + orchLine(" three"), " 4 " + orchLine("Could not open"),
                                               " 5 " + orchLine(" five"), "#1-=-=-=-=- "};
    // Guards the iterators below: four lines of heading come before the record, and the record
    // with its closing line takes the next four.
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.begin() + 8), expected);
}

TEST_F(StateProcessTest, ARenamedLogIsFinishedBeforeTheNewOneInTwoSectionsOfOneResultFile) {
    writeLog("orch.log", {orchLine(" one"), orchLine(" two")});
    ASSERT_EQ(run().exitStatus, 0);
    append("orch.log", {orchLine("Failed to write"), orchLine(" four")});
    fs::rename(dir.file("orch.log"), dir.file("orch.log.1"));
    writeLog("orch.log", {orchLine("Cannot process it"), orchLine(" b")});

    const auto r = run();
    EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
    EXPECT_EQ(figure(r, "errors"), 2);
    EXPECT_EQ(figure(r, "lines"), 4);
    const auto lines = result();
    EXPECT_EQ(linesStartingWith(lines, "Scanning File: "),
              (std::vector<std::string>{"Scanning File: " + dir.file("orch.log.1"),
                                        "Scanning File: " + dir.file("orch.log")}));
    // The new log has just two lines, so a line numbered 4 can come only from the renamed file,
    // whose numbering goes on from the earlier run.
    EXPECT_EQ(linesStartingWith(lines, " 4 "), (std::vector<std::string>{" 4 " + orchLine(" four")}));
    // The earlier file's record shows its line 2 from the run before; the new log counts from 1.
    EXPECT_EQ(linesStartingWith(lines, " 2 "),
              (std::vector<std::string>{" 2 " + orchLine(" two"), " 2 " + orchLine(" b")}));

    // The next run goes on in the new log only.
    append("orch.log", {orchLine(" c")});
    const auto next = run();
    // The renamed file has been read to its end, so it adds neither lines nor a section to this
    // run.
    EXPECT_EQ(figure(next, "lines"), 1);
    EXPECT_EQ(linesStartingWith(result(), "Scanning File: ").size(), 1u);
}

TEST_F(StateProcessTest, ACopyTruncatedLogIsFinishedFromItsCopy) {
    // 75 bytes: a copy is taken on its content only from 64 bytes on.
    writeLog("orch.log", {orchLine(" one"), orchLine(" two"), orchLine(" six")});
    ASSERT_EQ(run().exitStatus, 0);
    append("orch.log", {orchLine("Failed to send")});
    fs::copy_file(dir.file("orch.log"), dir.file("orch.log-20261222"));
    // Truncation keeps the inode, so the path still names the same file, but the stored position
    // of 75 bytes now lies beyond its end: with the line appended next it is 25 bytes long. The
    // unread line survives only in the copy.
    fs::resize_file(dir.file("orch.log"), 0);
    append("orch.log", {orchLine(" new")});

    // Told once for the run, both passes together, in JSON as in the summary.
    const auto r = run(kAt, {"--format", "json"});
    // The whole JSON output is a single line, although two files were read.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_TRUE(contains(r.out, "\"errors\":1,")) << r.out;
    // One line from the tail of the copy and one from the truncated log.
    EXPECT_TRUE(contains(r.out, "\"lines\":2,")) << r.out;
    EXPECT_EQ(linesStartingWith(result(), "Scanning File: ").size(), 2u);
    EXPECT_TRUE(contains(readFile(dir.file("orch.txt")), "Scanning File: " + dir.file("orch.log-20261222")));
}

TEST_F(StateProcessTest, AReplacedLogOfTheSameSizeIsCaughtByItsFirstBytesAndReadFromTheStart) {
    writeLog("orch.log", {orchLine(" aaaaaaaaaa"), orchLine(" bbbb")});
    ASSERT_EQ(run().exitStatus, 0);
    // Same inode, same size, other bytes; no earlier file is left beside it.
    writeLog("orch.log", {orchLine("Could not x"), orchLine(" cccc")});
    // Each line is a stamp of 19 bytes, a message and a CRLF: 19+11+2 = 32 and 19+5+2 = 26, which
    // make 58. With the size equal to the stored position, the log would look as if nothing had
    // been written, so only its content can give the replacement away.
    ASSERT_EQ(fs::file_size(dir.file("orch.log")), 58u);

    const auto r = run();
    EXPECT_EQ(figure(r, "errors"), 1) << r.out;
    EXPECT_EQ(figure(r, "lines"), 2);
    // The old file had been read up to byte 58. The warning tells the user that whatever it gained
    // after that is lost to the scan.
    EXPECT_TRUE(contains(r.err, "bytes from 58 on")) << r.err;
    EXPECT_TRUE(contains(r.err, "could not be read")) << r.err;
}

TEST_F(StateProcessTest, ACorruptOrOlderStateFileIsIgnoredWithAWarningAndTheLogIsScannedWhole) {
    writeLog("orch.log", {orchLine("Failed to a"), orchLine(" b")});
    ASSERT_EQ(run().exitStatus, 1);
    // A state file known to be good; most cases below damage exactly one part of it, so that the
    // reason in the warning can be tied to that part.
    const std::string good = readFile(stateDir + "/entry-1.state");
    // The values for lines cover different ways to go wrong: a word a number parser may accept, an
    // exponent, and 9007199254740993, which is 2^53 + 1, the first whole number a double cannot
    // hold exactly.
    const struct {
        std::string text, reason;
    } cases[] = {
        {"garbage\n", "not a vigilog-scan state file"},
        {"vigilog-scan state 0\nlog x\nend\n", "format 0"},
        {good.substr(0, good.size() / 2), "cut short"},
        {std::regex_replace(good, std::regex("\noffset [0-9]+\n"), "\noffset x\n"), "offset"},
        // Numbers that would be taken for counts but are none.
        {std::regex_replace(good, std::regex("\nlines [0-9]+\n"), "\nlines inf\n"), "lines is not a whole number"},
        {std::regex_replace(good, std::regex("\nlines [0-9]+\n"), "\nlines 1e20\n"), "lines is not a whole number"},
        {std::regex_replace(good, std::regex("\nlines [0-9]+\n"), "\nlines 9007199254740993\n"), "lines is not"},
        {std::regex_replace(good, std::regex("\nscanned-at [^\n]+\n"), "\nscanned-at nan\n"),
         "scanned-at is not a date"},
        {std::regex_replace(good, std::regex("\nscanned-at [^\n]+\n"), "\nscanned-at 1e300\n"), "years 100 to 9999"},
    };
    // Each run replaces the damaged file with a new position, so the text has to be written again
    // for each case. Both lines and the error being counted anew shows that nothing of the damaged
    // state was used.
    for (const auto& c : cases) {
        writeFile(stateDir + "/entry-1.state", c.text);
        const auto r = run();
        EXPECT_EQ(figure(r, "errors"), 1) << c.reason << "\n" << r.out;
        EXPECT_EQ(figure(r, "lines"), 2) << c.reason;
        EXPECT_TRUE(contains(r.err, c.reason)) << r.err;
        EXPECT_TRUE(contains(r.err, "full scan")) << r.err;
    }
    // Other settings are another position: a full scan, then that one's position.
    const auto allDays = run(kAt, {"--all-days"});
    // The state left by the last case is readable and covers both lines, so with unchanged
    // settings this run would count none. Counting two shows that a position is tied to the
    // settings it was stored under.
    EXPECT_EQ(figure(allDays, "lines"), 2);
    EXPECT_TRUE(contains(allDays.err, "other settings")) << allDays.err;
}

TEST_F(StateProcessTest, ASecondProcessWaitsForTheEntrysLockAndGivesUpAfterTenSeconds) {
    writeLog("orch.log", {orchLine(" one")});
    fs::create_directories(stateDir);
    // The test takes the lock before any scan has run, so it creates the lock file itself. A flock
    // belongs to the open file description, so the scanner, which opens the file on its own, has
    // to wait for this one.
    const int fd = ::open((stateDir + "/entry-1.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    // Released after a second: the waiting process goes on.
    std::thread release([fd] {
        // Well under the ten seconds after which a waiting process gives up.
        std::this_thread::sleep_for(1s);
        ::flock(fd, LOCK_UN);
    });
    const auto waited = run();
    // Joined before the lock is taken again: an unlock that came late would otherwise release the
    // second lock, which shares this descriptor.
    release.join();
    EXPECT_EQ(waited.exitStatus, 0) << waited.out;
    EXPECT_EQ(figure(waited, "lines"), 1);

    // Held throughout: UNKNOWN with the reason, and the position is untouched.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    append("orch.log", {orchLine(" two")});
    const auto refused = run();
    EXPECT_EQ(refused.exitStatus, 3) << refused.out;
    EXPECT_TRUE(contains(refused.firstLine(), "another vigilog-scan held the state of entry 1")) << refused.out;
    ::close(fd);
    EXPECT_EQ(figure(run(), "lines"), 1);
}

TEST_F(StateProcessTest, TwoProcessesAtOnceJudgeEveryLineExactlyOnce) {
    std::vector<std::string> lines;
    // The error lines are those with i = 0, 100 and so on up to 1900, which makes 20 of them.
    for (int i = 0; i < 2000; ++i) lines.push_back(orchLine(i % 100 == 0 ? "Failed to x" : " ok"));
    writeLog("orch.log", lines);
    // Both processes are started before either is waited for, so they compete for the entry's
    // lock.
    ScanProcess a({"--config", cfg, "--entry", "1", "--at", kAt, "--state-dir", stateDir});
    ScanProcess b({"--config", cfg, "--entry", "1", "--at", kAt, "--state-dir", stateDir});
    const auto ra = a.finish(), rb = b.finish();
    // Which process gets the lines is open, so only the sums are checked. A line judged by both
    // would raise them, and a line skipped by both would lower them.
    EXPECT_EQ(figure(ra, "lines") + figure(rb, "lines"), 2000) << ra.out << rb.out;
    EXPECT_EQ(figure(ra, "errors") + figure(rb, "errors"), 20);
}

TEST_F(StateProcessTest, ASignalDuringAPassLeavesThePositionWhereItWas) {
    writeLog("orch.log", {orchLine(" one")});
    ASSERT_EQ(run().exitStatus, 0);
    const std::string before = readFile(stateDir + "/entry-1.state");
    // A pipe held open for writing never ends: the pass is still reading when the signal comes.
    const std::string fifo = dir.file("pipe.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Entry 1 now names the pipe, but its state file is still the one stored for orch.log. That is
    // the file the interrupted pass must leave alone.
    setEntry(1, "Orch", "pipe.log", "orch.txt", "ORCH-01");
    writeConfig();
    // Opened for reading and writing, so the open does not wait for a reader on Linux. The
    // descriptor also counts as a reader, so the feeding thread gets no SIGPIPE once the scanner
    // has exited.
    const int writer = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    ScanProcess p({"--config", cfg, "--entry", "1", "--at", kAt, "--state-dir", stateDir});
    // Lines keep coming, so that the pass sees the stop between two of them.
    std::atomic<bool> writing{true};
    std::thread feed([&] {
        const std::string line = orchLine(" piped") + "\r\n";
        while (writing && ::write(writer, line.data(), line.size()) > 0) std::this_thread::sleep_for(5ms);
    });
    // Gives the process time to start and to be in the middle of reading when the signal arrives.
    std::this_thread::sleep_for(500ms);
    p.signal(SIGTERM);
    const auto r = p.finish();
    writing = false;
    // The thread has to be over before the descriptor it writes to is closed.
    feed.join();
    ::close(writer);
    EXPECT_EQ(r.exitStatus, 3) << r.out;
    // Compared byte by byte: even a state file rewritten with the same position but another scan
    // time would fail here.
    EXPECT_EQ(readFile(stateDir + "/entry-1.state"), before);
}

TEST_F(StateProcessTest, UnderAllEachEntryKeepsItsOwnPositionAndListShowsThem) {
    setEntry(2, "Repl", "repl.log", "repl.txt", "REPL-01");
    writeConfig();
    writeLog("orch.log", {orchLine(" one"), orchLine(" two")});
    writeLog("repl.log", {kReplStamp + "ok"});
    const auto first = scan({"--all", "--at", kAt, "--state-dir", stateDir});
    // Two lines from the first entry and one from the second, added up in the summary of the whole
    // run.
    EXPECT_EQ(figure(first, "lines"), 3) << first.out;
    append("orch.log", {orchLine("Failed to go")});
    const auto second = scan({"--all", "--at", kAt, "--state-dir", stateDir});
    EXPECT_EQ(second.exitStatus, 1) << second.out;
    // Only the first log has grown. Had the entries shared one position, the other log's line
    // would be counted again or the new line missed.
    EXPECT_EQ(figure(second, "lines"), 1) << second.out;
    EXPECT_EQ(figure(second, "errors"), 1);

    const auto list = scan({"--list", "--state-dir", stateDir});
    EXPECT_EQ(list.exitStatus, 0);
    // Taken after the last run, so the listed offset must equal the full size of the log: the
    // position stands at its end, after 3 lines.
    const auto orchSize = fs::file_size(dir.file("orch.log"));
    EXPECT_TRUE(
        std::regex_search(list.out, std::regex("\n +1 +" + std::to_string(orchSize) + " +3  12/22/2026 10:00:00 AM\n")))
        << list.out;
    EXPECT_TRUE(std::regex_search(list.out, std::regex("\n +2 +[0-9]+ +1  12/22/2026 10:00:00 AM\n"))) << list.out;
}

TEST_F(StateProcessTest, ContinuousScansSaveThePositionAfterEveryPass) {
    writeLog("orch.log", {orchLine(" one")});
    ScanProcess p({"--config", cfg, "--entry", "1", "--at", kAt, "--state-dir", stateDir, "--continuous", "--delay",
                   "0", "--append"});
    const std::string state = stateDir + "/entry-1.state";
    // The count in the state file covers the log from its start, so it reaches 2 once the appended
    // line has been read. The line breaks on both sides keep the match to the whole entry.
    auto storedLines = [&] { return fs::exists(state) && contains(readFile(state), "\nlines 2\n"); };
    std::this_thread::sleep_for(300ms);
    append("orch.log", {orchLine("Could not stop")});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!storedLines() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(storedLines());
    // The scan runs until it is told to stop, so the signal has to come before finish() can
    // return.
    p.signal(SIGTERM);
    const auto r = p.finish();
    // Each line was judged once however many passes ran: one record, numbered as the log numbers it.
    const auto lines = result();
    EXPECT_EQ(linesStartingWith(lines, " 2 "), (std::vector<std::string>{" 2 " + orchLine("Could not stop")}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "#1-=-=-=-=- "), 1) << r.out;
}

TEST_F(StateProcessTest, ALastLineWithoutItsEndIsJudgedAgainWholeOnceTheLogGrows) {
    // The second line is written without a line end and matches no error text yet, as when a
    // writer is caught in the middle of a line.
    writeFile(dir.file("orch.log"), orchLine(" one") + "\r\n" + orchLine("Fai"));
    const auto first = run();
    EXPECT_EQ(figure(first, "errors"), 0) << first.out;
    EXPECT_EQ(figure(first, "lines"), 2);

    // Nothing written since: nothing is judged again.
    const auto unchanged = run();
    EXPECT_EQ(figure(unchanged, "lines"), 0) << unchanged.out;

    append("orch.log", {"led to write", orchLine(" three")});
    const auto second = run();
    EXPECT_EQ(figure(second, "errors"), 1) << second.out;
    EXPECT_EQ(figure(second, "lines"), 1);  // line 2 was counted among the lines when it was read first
    EXPECT_EQ(linesStartingWith(result(), " 2 "), (std::vector<std::string>{" 2 " + orchLine("Failed to write")}));

    // A finished log whose last line has no end reports that line's error once, not at every run.
    writeFile(dir.file("orch.log"), orchLine(" one") + "\r\n" + orchLine("Could not end"));
    // Without its state the entry starts afresh, so the first run below reads the rewritten log
    // whole and the second has a position to start from.
    std::filesystem::remove_all(stateDir);
    EXPECT_EQ(figure(run(), "errors"), 1);
    EXPECT_EQ(figure(run(), "errors"), 0);
}

TEST_F(StateProcessTest, AContinuousScanFollowsALogRenamedBetweenItsPasses) {
    writeLog("orch.log", {orchLine(" one")});
    ScanProcess p({"--config", cfg, "--entry", "1", "--at", kAt, "--state-dir", stateDir, "--continuous", "--delay",
                   "0", "--append"});
    const std::string state = stateDir + "/entry-1.state";
    // Polls until the condition holds or 20 seconds have passed. The condition is asked once more
    // at the end, so success just at the deadline still counts.
    auto waitFor = [&](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        return done();
    };
    // The position has to be on disk before the log is renamed, since it is what leads the scan to
    // the renamed file afterwards.
    ASSERT_TRUE(waitFor([&] { return fs::exists(state); }));
    append("orch.log", {orchLine("Failed to old one")});
    fs::rename(dir.file("orch.log"), dir.file("orch.log.1"));
    writeLog("orch.log", {orchLine("Could not new one"), orchLine(" b")});
    const auto both = [&] {
        const std::string text = fs::exists(dir.file("orch.txt")) ? readFile(dir.file("orch.txt")) : "";
        return contains(text, "Failed to old one") && contains(text, " 2 " + orchLine(" b"));
    };
    const bool found = waitFor(both);
    p.signal(SIGTERM);
    const auto r = p.finish();
    const std::string text = readFile(dir.file("orch.txt"));
    // On failure only the last 3000 bytes are shown, because a scan without a delay can add to the
    // result file many times.
    EXPECT_TRUE(found) << text.substr(text.size() > 3000 ? text.size() - 3000 : 0) << r.err;
    const auto lines = result();
    // Passes may have gone on after both files were read, so a count of exactly one also rules out
    // a repeat by a later pass.
    EXPECT_EQ(linesStartingWith(lines, " 2 " + orchLine("Failed")).size(), 1u);
    EXPECT_EQ(linesStartingWith(lines, " 1 " + orchLine("Could not")).size(), 1u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Scanning File: " + dir.file("orch.log.1")), 1);
}

TEST_F(StateProcessTest, ARunBetweenTheRenameAndTheNewLogFinishesTheRenamedFileOnceAndStillFollowsIt) {
    writeLog("orch.log", {orchLine(" one")});
    // Every run here appends, so the result file gathers the sections of all of them and the
    // counts at the end cover the whole sequence.
    ASSERT_EQ(run(kAt, {"--append"}).exitStatus, 0);
    append("orch.log", {orchLine("Failed to old one")});
    // Rotation renames the log, and only then makes the new one: a run in between.
    fs::rename(dir.file("orch.log"), dir.file("orch.log.1"));
    // No file has the log's name at this moment. The run still reports the unread error, which it
    // has to read from the renamed file.
    const auto between = run(kAt, {"--append"});
    EXPECT_EQ(figure(between, "errors"), 1) << between.out << between.err;
    // Still between: what was added to the renamed file is read once.
    append("orch.log.1", {orchLine("Failed to meanwhile")});
    const auto still = run(kAt, {"--append"});
    EXPECT_EQ(figure(still, "errors"), 1) << still.out << still.err;
    // Had the run before not moved the position on, this one would count the earlier error again
    // and show 2.
    EXPECT_EQ(figure(still, "lines"), 1);
    writeLog("orch.log", {orchLine("Could not new one"), orchLine(" b")});
    const auto after = run(kAt, {"--append"});
    EXPECT_EQ(figure(after, "errors"), 1) << after.out;
    // Both lines belong to the new log; the renamed file has nothing unread at this point.
    EXPECT_EQ(figure(after, "lines"), 2);
    const auto lines = result();
    // Read by the two runs between, each time for lines it had not read, and not again once the log is back.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Scanning File: " + dir.file("orch.log.1")), 2);
    EXPECT_EQ(linesStartingWith(lines, " 1 " + orchLine("Could not")).size(), 1u);

    // The writer that still holds the renamed file adds to it: that is read, and only that.
    append("orch.log.1", {orchLine("Failed to late one")});
    const auto late = run(kAt, {"--append"});
    EXPECT_EQ(figure(late, "errors"), 1) << late.out << late.err;
    EXPECT_EQ(figure(late, "lines"), 1);
    // The renamed file holds " one", the old error, the one written meanwhile and this one, so the
    // late line is number 4. Its number shows that the count of that file was kept even after the
    // new log had been read.
    EXPECT_EQ(linesStartingWith(result(), " 4 " + orchLine("Failed to late one")).size(), 1u);
}

// A line long enough that a file is taken on its content alone (64 bytes and more).
std::string longLine(const std::string& message) { return orchLine(message + std::string(60, '.')); }

TEST_F(StateProcessTest, AfterAnEmptyLogNoOtherFileOfTheFolderIsTakenForItsEarlierFile) {
    // An empty log leaves no first bytes to recognise it by. Any file begins with nothing, so a
    // comparison of content alone would accept every file in the folder.
    writeLog("orch.log", {});
    ASSERT_EQ(run().exitStatus, 0);
    // Replaced: the earlier file is gone, the folder holds the configuration and the result file.
    writeLog("orch.log.new", {orchLine(" only")});
    // The rename puts a different file under the log's name, and the one it replaces is gone.
    fs::rename(dir.file("orch.log.new"), dir.file("orch.log"));
    const auto r = run();
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(figure(r, "lines"), 1) << r.out;
    EXPECT_TRUE(contains(r.err, "no file beside it is its earlier file")) << r.err;
    EXPECT_TRUE(contains(r.err, "the log is scanned whole")) << r.err;
}

TEST_F(StateProcessTest, AnotherLogThatBeginsWithTheSameLineIsNeverTakenForTheRotatedOne) {
    setEntry(2, "Orch", "other.log", "other.txt", "ORCH-02");
    writeConfig();
    // The line has 19+8+60 = 87 bytes without its end, so the stored beginning is long enough to
    // be looked for by content.
    writeLog("orch.log", {longLine(" started")});
    ASSERT_EQ(run().exitStatus, 0);
    // This log starts with the very same line and goes on with three errors, just as the rotated
    // log would look had it grown. Taking it for the earlier file would add those errors to entry
    // 1.
    writeLog("other.log",
             {longLine(" started"), orchLine("Failed to a"), orchLine("Failed to b"), orchLine("Failed to c")});
    // Rotated and compressed with a compressor that cannot be read here.
    fs::rename(dir.file("orch.log"), dir.file("orch.log.1.xz"));
    writeLog("orch.log", {orchLine(" quiet")});
    const auto r = run();
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(figure(r, "errors"), 0) << r.out;
    // Only the one line of the new log is counted, and the warning names the file that could not
    // be used.
    EXPECT_EQ(figure(r, "lines"), 1) << r.out;
    EXPECT_FALSE(contains(readFile(dir.file("orch.txt")), "other.log"));
    EXPECT_TRUE(contains(r.err, dir.file("orch.log.1.xz"))) << r.err;
}

TEST_F(StateProcessTest, ThePositionIsCommittedOnlyAfterTheSummaryIsWritten) {
    writeLog("orch.log", {orchLine("Failed to a"), orchLine(" b")});
    // Standard output is a pipe that is full: the summary's write waits until the test reads.
    const std::string fifo = dir.file("out.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end has to be opened first: opening a pipe for writing without waiting fails
    // when nobody has it open for reading.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_GE(filler, 0);
    ::fcntl(filler, F_SETPIPE_SZ, 4096);
    const std::string block(512, 'x');
    // Writes of this size go in whole or not at all, so the loop ends when less than 512 bytes are
    // free.
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    // The shell sends standard output into the pipe and then replaces itself with the scanner: $0
    // is the program's path and $@ its arguments. After exec the process being waited for is the
    // scanner itself.
    ScanProcess p({"-c", "exec \"$0\" \"$@\" > '" + fifo + "'", VIGILOG_SCAN_PATH, "--config", cfg, "--entry", "1",
                   "--at", kAt, "--state-dir", stateDir},
                  {}, -1, "/bin/sh");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The footer in the result file shows that the log has been judged, which is the moment from
    // which a state file could appear too early.
    auto passOver = [&] {
        const auto lines = result();
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return startsWith(l, kFooterStart); });
    };
    while (!passOver() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(passOver());
    // A position saved before the summary would have time to show up here; without the pause the
    // check could pass by luck.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(fs::exists(stateDir + "/entry-1.state")) << "committed before its summary was written";
    // Read what is there: the summary goes out, then the position.
    std::string out;
    char buf[4096];
    // The reading end does not wait, so an empty pipe gives an error and the loop tries again. It
    // ends once both the summary and the state file are there, or after a further 20 seconds.
    for (;;) {
        const ssize_t n = ::read(reader, buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<size_t>(n));
        if (contains(out, "VIGILOG") && contains(out, "\n") && fs::exists(stateDir + "/entry-1.state")) break;
        if (std::chrono::steady_clock::now() > deadline + 20s) break;
        std::this_thread::sleep_for(10ms);
    }
    ::close(filler);
    // The reading end stays open until the process has ended, so nothing it still writes meets a
    // pipe without a reader.
    const auto r = p.finish();
    ::close(reader);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    // The text begins with the filler, so a failure shows only its last 300 bytes.
    EXPECT_TRUE(contains(out, "VIGILOG WARNING")) << out.substr(out.size() > 300 ? out.size() - 300 : 0);
    EXPECT_TRUE(fs::exists(stateDir + "/entry-1.state"));
}

TEST_F(StateProcessTest, ALastLineCountedWithoutItsEndIsNotCountedAgainOnceItIsFinished) {
    // Unlike a line cut off within its error text, "Could not e" is already an error without its
    // end, so the first run reports it.
    writeFile(dir.file("orch.log"), orchLine(" one") + "\r\n" + orchLine("Could not e"));
    const auto first = run();
    EXPECT_EQ(figure(first, "errors"), 1) << first.out;
    EXPECT_EQ(figure(first, "lines"), 2);

    append("orch.log", {"nd it", orchLine(" three")});
    const auto second = run();
    EXPECT_EQ(second.exitStatus, 0) << second.out;
    EXPECT_EQ(figure(second, "errors"), 0) << second.out;
    EXPECT_EQ(figure(second, "lines"), 1);
    // Recorded by the run that read it first, not again.
    const auto lines = result();
    EXPECT_TRUE(linesStartingWith(lines, " 2 ").empty()) << readFile(dir.file("orch.txt"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "#0 No Errors Found"), 1);

    // A new error after it still counts.
    append("orch.log", {orchLine("Failed to go")});
    // Shows that leaving out the finished line does not silence errors in the lines that follow.
    EXPECT_EQ(figure(run(), "errors"), 1);
}

TEST_F(StateProcessTest, AStateFolderOthersCanWriteOrALinkOrFifoAtTheStateOrLockPathIsRefused) {
    writeLog("orch.log", {orchLine("Failed to a")});
    fs::create_directories(stateDir);
    ::chmod(stateDir.c_str(), 0777);
    // The mode is set with chmod because the one given at creation is narrowed by the umask. The
    // refusal has to name both the folder and the mode that caused it.
    const auto open = run();
    EXPECT_EQ(open.exitStatus, 3) << open.out;
    EXPECT_TRUE(contains(open.firstLine(), "the state folder " + stateDir + " is refused")) << open.out;
    EXPECT_TRUE(contains(open.firstLine(), "mode 0777")) << open.out;
    ::chmod(stateDir.c_str(), 0700);

    // A link at the state file's name: neither read through nor written through.
    const std::string target = dir.file("precious");
    writeFile(target, "keep me\n");
    fs::create_symlink(target, stateDir + "/entry-1.state");
    const auto linked = run();
    EXPECT_EQ(linked.exitStatus, 3) << linked.out;
    EXPECT_TRUE(contains(linked.firstLine(), "symbolic link")) << linked.out;
    // Writing the position through the link would have replaced this text.
    EXPECT_EQ(readFile(target), "keep me\n");
    fs::remove(stateDir + "/entry-1.state");

    // An earlier run may have left a lock file, and mkfifo fails on a name that exists. Removing a
    // missing file is not an error.
    fs::remove(stateDir + "/entry-1.lock");
    ASSERT_EQ(::mkfifo((stateDir + "/entry-1.lock").c_str(), 0600), 0);
    const auto fifo = run();
    EXPECT_EQ(fifo.exitStatus, 3) << fifo.out;
    EXPECT_TRUE(contains(fifo.firstLine(), "not a regular file")) << fifo.out;
    fs::remove(stateDir + "/entry-1.lock");

    // Comes last so that the checks above also run for an ordinary user; only root may give a
    // folder to someone else.
    if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
    // The mode is still 0700, so the owner is the one thing left to object to.
    ASSERT_EQ(::chown(stateDir.c_str(), 65534, 65534), 0);
    const auto foreign = run();
    EXPECT_EQ(foreign.exitStatus, 3) << foreign.out;
    EXPECT_TRUE(contains(foreign.firstLine(), "owned by user 65534")) << foreign.out;
}

TEST_F(StateProcessTest, AFifoAsTheLogIsReadAsWithoutAStateFolderAndSaysSoOnce) {
    const std::string fifo = dir.file("pipe.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    setEntry(1, "Orch", "pipe.log", "orch.txt", "ORCH-01");
    writeConfig();
    // Opening a pipe for writing waits until someone opens it for reading, so this has to happen
    // beside the run. Closing it gives the scanner its end of input, without which the run would
    // not finish.
    std::thread feed([&] {
        const int w = ::open(fifo.c_str(), O_WRONLY);
        const std::string text = orchLine("Failed to x") + "\r\n" + orchLine(" fine") + "\r\n";
        if (w >= 0 && ::write(w, text.data(), text.size()) > 0) ::close(w);
    });
    const auto r = run();
    feed.join();
    EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
    EXPECT_EQ(figure(r, "errors"), 1);
    EXPECT_EQ(figure(r, "lines"), 2);
    const std::string said = "no position is kept";
    EXPECT_TRUE(contains(r.err, said)) << r.err;
    // The first and the last occurrence are the same, so the message appears exactly once.
    EXPECT_EQ(r.err.find(said), r.err.rfind(said));
    EXPECT_FALSE(fs::exists(stateDir + "/entry-1.state"));
}

TEST_F(StateProcessTest, TwoRotationsBetweenRunsReadEveryGenerationOldestFirst) {
    writeLog("orch.log", {longLine(" one")});
    ASSERT_EQ(run().exitStatus, 0);
    append("orch.log", {orchLine("Failed to in the oldest")});
    fs::rename(dir.file("orch.log"), dir.file("orch.log.1"));
    writeLog("orch.log", {orchLine("Could not in the middle")});
    // The older generation moves up first, since a rename onto an existing name would replace the
    // file there and lose its unread lines.
    fs::rename(dir.file("orch.log.1"), dir.file("orch.log.2"));
    fs::rename(dir.file("orch.log"), dir.file("orch.log.1"));
    writeLog("orch.log", {orchLine("Cannot process in the newest")});

    const auto r = run();
    EXPECT_EQ(figure(r, "errors"), 3) << r.out << r.err;
    // One line from each generation: the oldest gives only what follows the stored position, and
    // the middle one is read whole although no run ever saw it under the log's name.
    EXPECT_EQ(figure(r, "lines"), 3);
    EXPECT_EQ(linesStartingWith(result(), "Scanning File: "),
              (std::vector<std::string>{"Scanning File: " + dir.file("orch.log.2"),
                                        "Scanning File: " + dir.file("orch.log.1"),
                                        "Scanning File: " + dir.file("orch.log")}));
    append("orch.log", {orchLine(" later")});
    // Both older generations are finished, so only the line just added is left.
    EXPECT_EQ(figure(run(), "lines"), 1);
}

TEST_F(StateProcessTest, ALogThatBeginsWithTheSameLineAfterEachCopyTruncateIsFollowedThroughTwoCopies) {
    const std::string banner = longLine(" log opened");
    writeLog("orch.log", {banner});
    ASSERT_EQ(run().exitStatus, 0);
    // One rotation: add the lines, move an existing copy out of the way, copy the log, then start
    // it again with the same banner. The older copy has to be moved first because copy_file fails
    // when its target exists.
    auto copyTruncate = [&](const std::vector<std::string>& lines) {
        append("orch.log", lines);
        if (fs::exists(dir.file("orch.log.1"))) fs::rename(dir.file("orch.log.1"), dir.file("orch.log.2"));
        fs::copy_file(dir.file("orch.log"), dir.file("orch.log.1"));
        writeLog("orch.log", {banner});  // emptied in place, and the banner again
    };
    // Both copies begin with the stored bytes; the older one is the stored file's.
    copyTruncate({orchLine("Failed to first")});
    copyTruncate({orchLine("Could not second"), orchLine("Cannot process second")});
    append("orch.log", {orchLine(" now")});
    const auto r = run();
    EXPECT_EQ(figure(r, "errors"), 3) << r.out << r.err;
    // One unread line in the older copy, three in the newer one with its banner, and two in the
    // log itself. Taking the newer copy for the stored file would skip its banner and miss the
    // older copy's error.
    EXPECT_EQ(figure(r, "lines"), 1 + 3 + 2) << r.out;
}

TEST_F(StateProcessTest, AGenerationCompressedBeforeItsTailWasReadIsReadThroughGzip) {
    writeLog("orch.log", {longLine(" one"), orchLine(" two")});
    ASSERT_EQ(run().exitStatus, 0);
    append("orch.log", {orchLine("Failed to in the tail"), orchLine(" four")});
    // Rotated and compressed at once, as without delaycompress.
    fs::rename(dir.file("orch.log"), dir.file("orch.log.1"));
    // Replaces orch.log.1 with orch.log.1.gz, so the unread lines can be reached only by
    // decompressing. The stored position counts bytes of the uncompressed text.
    ASSERT_EQ(std::system(("gzip -n '" + dir.file("orch.log.1") + "'").c_str()), 0);
    writeLog("orch.log", {orchLine(" new")});

    const auto r = run();
    EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
    EXPECT_EQ(figure(r, "errors"), 1);
    EXPECT_EQ(figure(r, "lines"), 3);
    EXPECT_TRUE(r.err.empty()) << r.err;
    // Numbered as the generation numbers its lines; the compressed file is left as it was.
    EXPECT_EQ(linesStartingWith(result(), " 3 "),
              (std::vector<std::string>{" 3 " + orchLine("Failed to in the tail")}));
    EXPECT_TRUE(fs::exists(dir.file("orch.log.1.gz")));
    // The compressed file stays beside the log, but it has been read to its end and is not judged
    // again.
    EXPECT_EQ(figure(run(), "lines"), 0);
}

}  // namespace
}  // namespace vigilog::testing
