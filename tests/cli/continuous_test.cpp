// Runs of vigilog-scan that go on until a signal: every entry gets its turn, and a file that is
// missing for a while or cannot be written ends a pass, never the run.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "scan_fixture.h"

namespace vigilog::testing {
namespace {

using namespace std::chrono_literals;

// Counts matches that do not overlap, since the search goes on behind the whole match: "aa" is
// found once in "aaa". The part must not be empty, or the search would stay at the same place and
// not end.
size_t occurrences(const std::string& s, const std::string& part) {
    size_t n = 0;
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + part.size())) ++n;
    return n;
}

// Generous: a loaded CI machine may take its time, and a pass of a missing log lasts about 3 s.
template <class Condition>
bool eventually(Condition done, std::chrono::seconds limit = 60s) {
    // The steady clock does not jump when the system time is set, so the limit holds on a machine
    // that adjusts its clock.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the time is checked, so it runs at least once, even with a
    // limit of zero. A slow condition can overrun the limit, as it is not interrupted.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class ContinuousTest : public ScanFixture {
protected:
    // Standard error of the scan goes to a file, so that the test can read it while the scan runs.
    std::string errFile = dir.file("stderr.txt");
    // Keep errFile declared above: members are initialised in the order of declaration, and open()
    // needs the path. O_TRUNC starts the test with an empty file.
    int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ~ContinuousTest() override { ::close(errFd); }

    // Reads the whole file anew at each call, so counts taken from it add up since the start of
    // the scan.
    std::string errText() const { return readFile(errFile); }

    // A footer line marks a pass that got to its end. As start() passes --append, footers pile up
    // in the result file, and a growing count means that further passes were completed.
    size_t footers(const std::string& result) const {
        const auto lines = resultLines(result);
        return std::count_if(lines.begin(), lines.end(), [](auto& l) { return startsWith(l, kFooterStart); });
    }

    // The common options go before the test's own. A delay of 0 keeps the passes close together,
    // so that a test can wait for several of them. The configuration must be written before this
    // call, because the process starts here.
    std::unique_ptr<ScanProcess> start(std::vector<std::string> args) {
        args.insert(args.begin(), {"--config", cfg, "--continuous", "--delay", "0", "--all-days", "--append"});
        return std::make_unique<ScanProcess>(args, std::vector<std::string>{}, errFd);
    }
};

// With two jobs for forty continuous entries, a job that stayed with its first entry would leave
// 38 entries without a footer.
TEST_F(ContinuousTest, FortyEntriesOnTwoJobsEachCompleteAPass) {
    for (int n = 1; n <= 40; ++n) {
        const std::string name = "log" + std::to_string(n);
        setEntry(n, "Orch", name + ".log", name + ".txt", "S" + std::to_string(n));
        writeLog(name + ".log", {orchLine("Posted."), orchLine("Posted again.")});
    }
    writeConfig();
    auto process = start({"--all", "--jobs", "2"});
    // The answer is kept and asserted only after the process was told to stop and has finished, so
    // a timeout still ends the run in an orderly way.
    const bool everyEntryScanned = eventually([&] {
        for (int n = 1; n <= 40; ++n)
            if (footers("log" + std::to_string(n) + ".txt") == 0) return false;
        return true;
    });
    process->signal(SIGTERM);
    const auto r = process->finish(60);
    ASSERT_TRUE(everyEntryScanned) << "entries without a pass: their groups never got a turn";
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_TRUE(startsWith(r.firstLine(), "VIGILOG OK - 40 entries: 40 OK | ")) << r.firstLine();
}

TEST_F(ContinuousTest, ALogRenamedAndRecreatedEveryFiftyMillisecondsIsFoundAgain) {
    setEntry(1, "Orch", "rotated.log", "rotated.txt", "ROT");
    writeConfig();
    const std::vector<std::string> lines{orchLine("Posted."), orchLine("Posted again.")};
    writeLog("rotated.log", lines);
    auto process = start({});
    // One finished pass is needed first, so that the rotation starts on a scan known to work and
    // the count to compare with is above zero.
    ASSERT_TRUE(eventually([&] { return footers("rotated.txt") > 0; }));
    const size_t before = footers("rotated.txt");

    // The log is missing for a few milliseconds at every turn, as under a rotation by rename.
    const auto end = std::chrono::steady_clock::now() + 10s;
    // A turn sleeps 52 ms, which makes at most about 190 rotations in the 10 seconds. Each rename
    // replaces the rotated.log.1 of the turn before.
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(std::rename(dir.file("rotated.log").c_str(), dir.file("rotated.log.1").c_str()), 0);
        std::this_thread::sleep_for(2ms);
        writeLog("rotated.log", lines);
        std::this_thread::sleep_for(50ms);
    }
    // Counted before the signal, so that a footer written while the run shuts down cannot pass for
    // progress during the rotation.
    const size_t after = footers("rotated.txt");
    process->signal(SIGTERM);
    const auto r = process->finish(60);
    EXPECT_EQ(r.exitStatus, 0) << r.out << errText();
    EXPECT_TRUE(startsWith(r.firstLine(), "VIGILOG OK - entry 1 ROT: Scanning Completed ")) << r.firstLine();
    EXPECT_GT(after, before) << "passes went on while the log was rotated";
    EXPECT_FALSE(contains(errText(), "pass failed")) << "a rotation is not a failed pass: " << errText();
}

TEST_F(ContinuousTest, AMissingLogFailsItsPassAndAPassAfterItReportsAgain) {
    // The log is deliberately not written yet: the first pass has to fail before the file appears
    // under the running process.
    setEntry(1, "Orch", "late.log", "late.txt", "LATE");
    writeConfig();
    auto process = start({});
    ASSERT_TRUE(eventually([&] { return contains(errText(), "vigilog-scan: entry 1: pass failed"); })) << errText();
    EXPECT_TRUE(contains(errText(), "cannot open the log " + dir.file("late.log"))) << errText();

    writeLog("late.log", {orchLine("Posted.")});
    ASSERT_TRUE(eventually([&] { return footers("late.txt") > 0; })) << "the run went on after the failed pass";
    process->signal(SIGTERM);
    const auto r = process->finish(60);
    // The last pass decides: the failure seen earlier no longer counts once a later pass has
    // succeeded.
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_TRUE(startsWith(r.firstLine(), "VIGILOG OK - entry 1 LATE: Scanning Completed  0 errors found | "))
        << r.firstLine();
}

TEST_F(ContinuousTest, AFailedPassAfterAnOkOneMakesTheSummaryUnknown) {
    setEntry(1, "Orch", "dying.log", "dying.txt", "DYING");
    writeConfig();
    writeLog("dying.log", {orchLine("Posted.")});
    auto process = start({});
    ASSERT_TRUE(eventually([&] { return footers("dying.txt") > 0; }));
    ASSERT_EQ(std::remove(dir.file("dying.log").c_str()), 0);
    // Two failures in a row: the run outlives a failed pass and goes on failing, not scanning.
    ASSERT_TRUE(eventually([&] { return occurrences(errText(), "entry 1: pass failed") >= 2; })) << errText();
    process->signal(SIGTERM);
    const auto r = process->finish(60);
    // The reverse of the late log: an earlier good pass does not cover a failure that came after
    // it, and the exit status is 3.
    EXPECT_EQ(r.exitStatus, 3) << r.out;
    EXPECT_TRUE(startsWith(r.firstLine(),
                           "VIGILOG UNKNOWN - entry 1 DYING: cannot open the log " + dir.file("dying.log") + ": "))
        << r.firstLine();
}

TEST_F(ContinuousTest, AResultFileThatCannotBeWrittenFailsEachPassOnly) {
    // On Linux /dev/full can be opened, but writes to it fail for lack of space, so the error
    // comes from writing and not from opening the file.
    setEntry(1, "Orch", "orch.log", "/dev/full", "FULL");
    writeConfig();
    writeLog("orch.log", {orchLine("Posted.")});
    auto process = start({});
    ASSERT_TRUE(eventually([&] { return occurrences(errText(), "entry 1: pass failed") >= 2; })) << errText();
    process->signal(SIGTERM);
    const auto r = process->finish(60);
    EXPECT_EQ(r.exitStatus, 3) << r.out;
    EXPECT_TRUE(startsWith(r.firstLine(), "VIGILOG UNKNOWN - entry 1 FULL: cannot write the result file /dev/full"))
        << r.firstLine();
}

TEST_F(ContinuousTest, JobsTakesOneToTenTwentyFourInAnyMode) {
    setEntry(1, "Orch", "orch.log", "orch.txt", "");
    writeConfig();
    writeLog("orch.log", {orchLine("Posted.")});
    // Covers the values just outside the range, a word, and an option that ends the command line
    // without its value, with both spellings, "--jobs N" and "--jobs=N".
    for (const auto& [args, problem] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--jobs", "0"}, "job count \"0\" is not a whole number from 1 to 1024"},
             {{"--jobs", "1025"}, "job count \"1025\" is not a whole number from 1 to 1024"},
             {{"--jobs=two"}, "job count \"two\" is not a whole number from 1 to 1024"},
             {{"--all", "--jobs"}, "option --jobs needs a number of passes from 1 to 1024"},
         }) {
        SCOPED_TRACE(problem);
        const auto r = scan(args);
        EXPECT_EQ(r.exitStatus, 3);
        EXPECT_EQ(r.out, "VIGILOG UNKNOWN - " + problem + "\n");
    }
    // Both ends of the range are accepted, and so is a job count with a single entry, where there
    // is no list of entries to share out.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--all", "--jobs", "1"}, {"--all", "--jobs=1024"}, {"--entry", "1", "--jobs", "3"}}) {
        auto withTime = args;
        withTime.insert(withTime.end(), {"--at", kAt});
        const auto r = scan(withTime);
        EXPECT_EQ(r.exitStatus, 0) << r.out;
    }
}

}  // namespace
}  // namespace vigilog::testing
