// What vigilog-scan writes besides the result files: a metrics file that replaces only its own kind
// of file, a run that says so when its metrics or its answer went nowhere, and every entry in the
// metrics file whether or not its passes complete.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "scan_fixture.h"

namespace vigilog::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The search resumes one character after each hit, so overlapping hits would count too.
size_t count(const std::string& s, const std::string& part) {
    size_t n = 0;
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
    return n;
}

// Each test starts with entry 1 alone, whose log holds one good line and one error. A plain scan
// of it therefore reports 1 error in 2 lines and exits with 1; a metrics failure is what lifts
// that to 3.
class OutputsProcessTest : public ScanFixture {
protected:
    void SetUp() override {
        setEntry(1, "Orch", "orch.log", "orch.txt", "ORCH");
        writeConfig();
        writeLog("orch.log", {orchLine("Posted."), orchLine("Failed to post.")});
    }

    // A single scan of entry 1 whose metrics go to `path`: UNKNOWN naming the path and what stands
    // there, the entry's own line and result file as usual.
    void expectRefused(const std::string& path, const std::string& stands) {
        const auto r = scan({"--entry", "1", "--at", kAt, "--prometheus", path});
        EXPECT_EQ(r.exitStatus, 3) << r.out;
        const auto lines = outputLines(r.out);
        // A failed ASSERT leaves only this helper, not the calling test, so the paths after this
        // one are still tried.
        ASSERT_EQ(lines.size(), 2u) << r.out;
        // The pass's time is the machine's: a loaded one takes a millisecond or more.
        const std::string shown = std::regex_replace(lines[0], std::regex(R"(seconds=[0-9]+\.[0-9]+s)"), "seconds=Ts");
        // The figures are those of the log from SetUp, so they show that the pass was completed
        // and counted although its metrics went nowhere.
        EXPECT_EQ(shown, "VIGILOG UNKNOWN - cannot write the metrics file " + path + ": " + stands +
                             " stands there, and only a regular file is replaced | errors=1;;;0 lines=2;;;0 "
                             "seconds=Ts;;;0 failures=0;;;0")
            << r.out;
        EXPECT_TRUE(startsWith(lines[1], "WARNING - entry 1 ORCH: Scanning Completed  1 errors found")) << lines[1];
        const auto result = resultLines("orch.txt");
        ASSERT_GE(result.size(), 2u);
        // The footer begins on the second line from the end, which is why two lines are required
        // first.
        EXPECT_TRUE(startsWith(result[result.size() - 2], kFooterStart)) << "the result file is written as usual";
    }
};

TEST_F(OutputsProcessTest, AMetricsPathThatIsNoRegularFileIsRefusedAndLeftAsItWas) {
    const std::string victim = dir.file("victim");
    writeFile(victim, "precious");
    fs::create_symlink(victim, dir.file("link.prom"));
    ASSERT_EQ(::mkfifo(dir.file("fifo.prom").c_str(), 0600), 0);
    fs::create_directory(dir.file("folder.prom"));

    // The path itself is judged, not what it leads to: the victim is a regular file, yet the link
    // to it is refused.
    expectRefused(dir.file("link.prom"), "a symbolic link");
    expectRefused(dir.file("fifo.prom"), "a FIFO");
    expectRefused(dir.file("folder.prom"), "a folder");
    EXPECT_EQ(readFile(victim), "precious");
    // is_symlink looks at the link without following it. A rename over the path would have left
    // the victim's content intact but turned the link into a regular file, so both are checked.
    EXPECT_TRUE(fs::is_symlink(dir.file("link.prom")));
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo.prom")));
    EXPECT_TRUE(fs::is_directory(dir.file("folder.prom")));

    // Links among its folders are the operator's own business.
    fs::create_directory(dir.file("real"));
    fs::create_directory_symlink(dir.file("real"), dir.file("via"));
    // The status is 1, from the entry's own error, because the metrics write through the linked
    // folder succeeds.
    EXPECT_EQ(scan({"--entry", "1", "--at", kAt, "--prometheus", dir.file("via/m.prom")}).exitStatus, 1);
    EXPECT_TRUE(contains(readFile(dir.file("real/m.prom")), "vigilog_up{entry=\"1\""));
}

// As root, the shipped units' user: another user's link in a sticky folder, and a device node.
TEST_F(OutputsProcessTest, AsRootAPlantedLinkAndADeviceAtTheMetricsPathStayAsTheyWere) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, which may replace files of any owner";
    const std::string sticky = dir.file("sticky");
    fs::create_directory(sticky);
    // chmod sets the mode exactly, whereas the mode a folder is created with passes through the
    // umask.
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const std::string victim = dir.file("shadow");
    writeFile(victim, "root:secret\n");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    const std::string planted = sticky + "/vigilog.prom";
    fs::create_symlink(victim, planted);
    // lchown gives the link itself another owner; chown would follow it and change the victim.
    ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
    expectRefused(planted, "a symbolic link");
    EXPECT_EQ(readFile(victim), "root:secret\n");
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    // The mode is compared as well as the content, since a chmod that followed the link would
    // leave the content as it was.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const std::string device = dir.file("null.prom");
    // Even root can be refused a device node, for example in a container. The link checks above
    // have already run by then, and any failure among them still counts.
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod of a character device was refused here: " << std::strerror(errno);
    expectRefused(device, "a character device");
    // lstat looks at the path itself, so a regular file put in place of the device would show
    // here.
    ASSERT_EQ(::lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device is still a device";
}

TEST_F(OutputsProcessTest, AMetricsFileThatCannotBeWrittenMakesTheRunUnknownWithItsFiguresAndEntryLines) {
    setEntry(2, "Orch", "quiet.log", "quiet.txt", "QUIET");
    writeConfig();
    writeLog("quiet.log", {orchLine("Posted.")});
    const std::string prom = dir.file("no-such-folder/vigilog.prom");
    const std::string named = "cannot write the metrics file " + prom + ": No such file or directory";

    const auto all = scan({"--all", "--at", kAt, "--prometheus", prom});
    EXPECT_EQ(all.exitStatus, 3);
    const auto lines = outputLines(all.out);
    ASSERT_EQ(lines.size(), 3u) << all.out;
    // The totals add up both entries: 1 + 0 errors, and 2 + 1 lines.
    EXPECT_TRUE(startsWith(lines[0], "VIGILOG UNKNOWN - " + named + " | errors=1;;;0 lines=3;;;0 ")) << lines[0];
    EXPECT_TRUE(contains(lines[0], " entry1_errors=1;;;0 entry1_lines=2;;;0 ")) << lines[0];
    EXPECT_TRUE(contains(lines[0], " entry2_errors=0;;;0 entry2_lines=1;;;0 ")) << lines[0];
    // The entries keep their own verdicts. Only the summary and the exit status turn UNKNOWN.
    EXPECT_TRUE(startsWith(lines[1], "WARNING - entry 1 ORCH: ")) << lines[1];
    EXPECT_TRUE(startsWith(lines[2], "OK - entry 2 QUIET: ")) << lines[2];
    EXPECT_FALSE(contains(all.err, "metrics file")) << "standard output says it, once:\n" << all.err;

    const auto json = scan({"--entry", "2", "--at", kAt, "--format", "json", "--prometheus", prom});
    EXPECT_EQ(json.exitStatus, 3);
    const auto objects = outputLines(json.out);
    ASSERT_EQ(objects.size(), 2u) << json.out;
    // In JSON the metrics problem is a separate object after the entry's, so the entry still reads
    // OK while the process exits with 3.
    EXPECT_EQ(nlohmann::json::parse(objects[0]).at("status"), "OK");
    const auto problem = nlohmann::json::parse(objects[1]);
    EXPECT_EQ(problem.at("status"), "UNKNOWN");
    EXPECT_EQ(problem.at("error"), named);
}

TEST_F(OutputsProcessTest, ARunWhoseMetricsFileCannotBeWrittenKeepsNoPositionAndItsLinesAreJudgedAgain) {
    const std::string state = dir.file("state");
    const auto failed =
        scan({"--entry", "1", "--at", kAt, "--state-dir", state, "--prometheus", dir.file("gone/vigilog.prom")});
    EXPECT_EQ(failed.exitStatus, 3) << failed.out;
    // Had the position been stored here, the next run would start behind the error and never
    // report it, although no metrics file had shown it.
    EXPECT_FALSE(fs::exists(state + "/entry-1.state")) << "no position without the metrics that account for it";
    // The same state folder without a metrics file: the error is read again, and this time the
    // position is kept.
    const auto again = scan({"--entry", "1", "--at", kAt, "--state-dir", state});
    EXPECT_EQ(again.exitStatus, 1) << again.out;
    EXPECT_TRUE(contains(again.firstLine(), "1 errors found")) << again.out;
    EXPECT_TRUE(fs::exists(state + "/entry-1.state"));
    EXPECT_EQ(scan({"--entry", "1", "--at", kAt, "--state-dir", state}).exitStatus, 0) << "now the lines are behind it";
}

TEST_F(OutputsProcessTest, ContinuouslyAFailedMetricsWriteIsNamedOncePerPassAndTheSummaryIsUnknown) {
    // Entries 2 to 4 each get one good line, so together with entry 1 there are four whose passes
    // could each repeat the message.
    for (int n = 2; n <= 4; ++n) {
        setEntry(n, "Orch", "orch" + std::to_string(n) + ".log", "orch" + std::to_string(n) + ".txt", "S");
        writeLog("orch" + std::to_string(n) + ".log", {orchLine("Posted.")});
    }
    writeConfig();
    const std::string prom = dir.file("gone/vigilog.prom");
    // --append keeps the earlier passes in the result files, so that their headers can be counted
    // afterwards.
    ScanProcess process(
        {"--config", cfg, "--at", kAt, "--all", "--continuous", "--delay", "0", "--append", "--prometheus", prom});
    std::this_thread::sleep_for(1500ms);
    process.signal(SIGTERM);
    const auto r = process.finish(20);
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_TRUE(startsWith(r.firstLine(), "VIGILOG UNKNOWN - cannot write the metrics file " + prom)) << r.out;
    size_t passes = 0, mostOfOneEntry = 0;
    for (int n = 1; n <= 4; ++n) {
        const auto lines = resultLines(n == 1 ? "orch.txt" : "orch" + std::to_string(n) + ".txt");
        // Each pass that started left one header line, so this is the number of passes of this
        // entry.
        const size_t own =
            std::count_if(lines.begin(), lines.end(), [](const auto& l) { return startsWith(l, kHeaderStart); });
        passes += own;
        mostOfOneEntry = std::max(mostOfOneEntry, own);
    }
    const size_t named = count(r.err, "cannot write the metrics file");
    EXPECT_GE(named, 1u);
    // The bound follows the busiest entry, with 2 to spare for passes cut off at the end. With 100
    // passes of each of the four entries, a message for every pass would make about 400, far above
    // the 102 allowed.
    EXPECT_LE(named, mostOfOneEntry + 2) << "named for one entry's passes, not for every entry's: " << passes
                                         << " passes in all";
}

TEST_F(OutputsProcessTest, ContinuouslyEveryEntryIsInTheMetricsFileFromTheFirstWriteAndAFailingOneIsNotUp) {
    setEntry(2, "Orch", "missing.log", "missing.txt", "GONE");
    writeConfig();
    const std::string prom = dir.file("vigilog.prom");
    ScanProcess process({"--config", cfg, "--at", kAt, "--all", "--continuous", "--delay", "0", "--prometheus", prom});
    const std::string up1 = "vigilog_up{entry=\"1\",server=\"ORCH\",type=\"Orch\"} ";
    // Entry 2's line is spelled out with its value, as its log never exists. Entry 1's prefix
    // above stays open because its value changes during the test.
    const std::string up2 = "vigilog_up{entry=\"2\",server=\"GONE\",type=\"Orch\"} 0\n";
    auto metrics = [&] { return fs::exists(prom) ? readFile(prom) : std::string(); };
    // Polls every 5 ms for at most 30 seconds, then evaluates the condition once more, so the
    // result tells how things stand on return.
    auto waitFor = [&](auto condition) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        return condition();
    };
    ASSERT_TRUE(waitFor([&] { return !metrics().empty(); }));
    const std::string first = metrics();
    // Checked on the first content seen, because an entry has to be listed before any of its
    // passes completes.
    EXPECT_TRUE(contains(first, up2)) << first;
    EXPECT_FALSE(contains(first, "vigilog_errors{entry=\"2\"")) << "no figures without a completed pass";

    // Entry 1's log goes away: once a pass of it has failed, it is no longer up.
    ASSERT_TRUE(waitFor([&] { return contains(metrics(), up1 + "1\n"); }));
    // Removed only after the value 1 was seen, so the 0 awaited next is a real change and not the
    // state before the first pass.
    fs::remove(dir.file("orch.log"));
    EXPECT_TRUE(waitFor([&] { return contains(metrics(), up1 + "0\n"); })) << metrics();
    EXPECT_TRUE(contains(metrics(), up2)) << metrics();
    process.signal(SIGTERM);
    EXPECT_EQ(process.finish(30).exitStatus, 3);
}

TEST_F(OutputsProcessTest, AClosedStandardOutputEndsAContinuousRunWithItsClosingLines) {
    // head takes one byte and exits, which closes the pipe's reading end, so a later write of the
    // scan fails. PIPESTATUS, a bash feature, gives the scan's own status instead of head's.
    const std::string script = "'" + std::string(VIGILOG_SCAN_PATH) + "' --config '" + cfg + "' --at '" + kAt +
                               "' --continuous --delay 0 --format json 2>'" + dir.file("err") +
                               "' | head -c1 >/dev/null; echo \"${PIPESTATUS[0]}\"";
    // timeout bounds the run at 60 seconds. The status 0 checked next is that of the final echo,
    // while the scan's own status 3 arrives as the printed text.
    const auto r = runProgram("/usr/bin/timeout", {"60", "/bin/bash", "-c", script});
    EXPECT_EQ(r.exitStatus, 0) << "the scan did not end by itself";
    EXPECT_EQ(r.out, "3\n");
    EXPECT_TRUE(contains(readFile(dir.file("err")), "cannot write to standard output: Broken pipe"))
        << readFile(dir.file("err"));
    const auto result = resultLines("orch.txt");
    ASSERT_GE(result.size(), 2u);
    // The failed write can stop a pass midway, which leaves the interruption line last, or come
    // after a finished one, which leaves the footer.
    EXPECT_TRUE(startsWith(result.back(), kInterrupted) || startsWith(result[result.size() - 2], kFooterStart))
        << "the pass ends with its closing lines";
}

}  // namespace
}  // namespace vigilog::testing
