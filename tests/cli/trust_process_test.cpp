// What no configuration or log may make vigilog-scan do: empty a file it reads, open a file other than
// the one named, hold a whole huge line, or die without its summary.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "scan_fixture.h"

namespace vigilog::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro of its own, while Clang answers through
// __has_feature. The nested #if keeps that call away from compilers that do not know it, and those
// take the last branch.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class TrustProcessTest : public ScanFixture {};

// Entry 1 writes to its own log, entry 2 to the log of entry 3, and entry 4 to the configuration.
// Only entry 3 has a result file of its own, so it must still be scanned while the other three are
// refused. One refused entry is enough to make the exit status of the whole run 3.
TEST_F(TrustProcessTest, ResultFileThatIsALogOrTheConfigurationIsUnknownNamingBothAndNothingIsEmptied) {
    setEntry(1, "Orch", "own.log", "own.log", "OWN");
    setEntry(2, "Orch", "two.log", "three.log", "TWO");
    setEntry(3, "Orch", "three.log", "three.txt", "THREE");
    setEntry(4, "Orch", "four.log", cfg, "FOUR");
    writeConfig();
    const std::string cfgBefore = readFile(cfg);
    // The four logs get the same line, so the bytes of own.log serve below as the expected content
    // of each.
    for (const char* name : {"own.log", "two.log", "three.log", "four.log"}) writeLog(name, {orchLine("Queue ok.")});
    const std::string logBefore = readFile(dir.file("own.log"));

    const auto r = scan({"--all", "--at", kAt});
    EXPECT_EQ(r.exitStatus, 3);
    // The first line of the output belongs to the run as a whole; the lines at index 1 to 4 follow
    // the entry numbers.
    const auto lines = outputLines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    const std::string refused = ": cannot open the result file ";
    EXPECT_EQ(lines[1], "UNKNOWN - entry 1 OWN" + refused + dir.file("own.log") + ": result file " +
                            dir.file("own.log") + " is the log " + dir.file("own.log"));
    // The clash here is with another entry's log, so comparing a result file only with the log of
    // its own entry would miss it.
    EXPECT_EQ(lines[2], "UNKNOWN - entry 2 TWO" + refused + dir.file("three.log") + ": result file " +
                            dir.file("three.log") + " is the log " + dir.file("three.log"));
    EXPECT_TRUE(startsWith(lines[3], "OK - entry 3 THREE: Scanning Completed  0 errors found")) << lines[3];
    EXPECT_EQ(lines[4],
              "UNKNOWN - entry 4 FOUR" + refused + cfg + ": result file " + cfg + " is the configuration file");
    // The verdicts alone would not show a log that was emptied and then refused, so the bytes are
    // compared after the run.
    for (const char* name : {"own.log", "two.log", "three.log", "four.log"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(dir.file(name)), logBefore);
    }
    EXPECT_EQ(readFile(cfg), cfgBefore);
}

TEST_F(TrustProcessTest, TwoScansOfOneResultFileTakeTurnsAndTheSecondGivesUpOnAFileHeldTooLong) {
    // Entry 1 reads a pipe the test keeps open, so its pass writes the shared result file until the test
    // closes the pipe: a long scan, such as a cron run over a large log, that a check comes upon.
    const std::string fifo = dir.file("pipe.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    setEntry(1, "Orch", "pipe.log", "shared.txt", "PIPE");
    setEntry(2, "Orch", "two.log", "shared.txt", "TWO");
    writeConfig();
    writeLog("two.log", {orchLine("Failed to connect"), orchLine(" fine")});
    const std::string shared = dir.file("shared.txt");

    ScanProcess first({"--config", cfg, "--entry", "1", "--at", kAt});
    // Not handed to the scans: a writer left open in one would keep the pipe from ending.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the first scan to open its log
    ASSERT_GE(writer, 0);
    const std::string line = orchLine("Failed to reach the queue") + "\r\n";
    ASSERT_EQ(::write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto written = [&] { return std::filesystem::exists(shared) ? readFile(shared) : std::string(); };
    while (!contains(written(), kHeaderStart) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string firstHeader = readFile(shared);
    ASSERT_TRUE(contains(firstHeader, "pipe.log")) << firstHeader;

    // Held for longer than the second scan waits: it gives up and leaves the file as the first wrote it.
    const auto refused = scan({"--entry", "2", "--at", kAt});
    EXPECT_EQ(refused.exitStatus, 3) << refused.out;
    EXPECT_EQ(refused.firstLine(),
              "VIGILOG UNKNOWN - entry 2 TWO: the result file " + shared + " is being written by another scan")
        << refused.out;
    EXPECT_TRUE(startsWith(readFile(shared), firstHeader)) << "the first scan's section was emptied";

    // Let go while the second waits: it writes once the first is done, and the file is its section alone.
    ScanProcess second({"--config", cfg, "--entry", "2", "--at", kAt});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(::write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(writer);
    const auto one = first.finish();
    const auto two = second.finish();
    EXPECT_TRUE(contains(one.firstLine(), " 2 errors found")) << one.out;
    EXPECT_TRUE(contains(two.firstLine(), " 1 errors found")) << two.out;
    const auto lines = resultLines("shared.txt");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(startsWith(lines[0], kHeaderStart)) << lines[0];
    int headers = 0;
    for (const auto& l : lines) headers += startsWith(l, kHeaderStart) ? 1 : 0;
    EXPECT_EQ(headers, 1);
    const std::string text = readFile(shared);
    EXPECT_TRUE(contains(text, "two.log") && !contains(text, "pipe.log")) << text;
}

TEST_F(TrustProcessTest, LogPathHoldingANulByteOpensNothing) {
    writeLog("orch.log", {orchLine("Failed to reach the queue.")});
    // The NUL is added as a counted string because a literal would end at it. Passed on as a C
    // string, this path would stop at the NUL and name orch.log, which exists and holds an error
    // text, so opening the wrong file would change the verdict.
    config.entries[1] = {dir.file("orch.log") + std::string(1, '\0') + ".old", "Orch", dir.file("r.txt"), "SRV"};
    writeConfig();
    const auto r = scan({"--entry", "1", "--at", kAt});
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_TRUE(startsWith(r.firstLine(), "VIGILOG UNKNOWN - entry 1 SRV: cannot open the log ")) << r.firstLine();
    // The message carries the path beyond the NUL, up to its .old ending.
    EXPECT_TRUE(r.firstLine().ends_with(".old: path holds a NUL byte")) << r.firstLine();
    // The log is refused before a result file is created.
    EXPECT_FALSE(std::filesystem::exists(dir.file("r.txt")));
}

// Both long lines exceed the cap of 1048576 bytes, but only the first has its error text below it.
// In the second the text starts after more than 2 MiB, so the count stays at 1.
TEST_F(TrustProcessTest, LineLongerThanAMebibyteIsJudgedAndRecordedByItsFirstMebibyteAndNamed) {
    constexpr size_t kCap = size_t{1} << 20;
    // An error text inside the first MiB is found; one past it is not, its line is read over.
    const std::string found = orchLine("Failed to reach the queue. ") + std::string(3 * kCap, 'x');
    const std::string lost = orchLine("Queue ok. ") + std::string(2 * kCap, 'y') + "Failed to post.";
    setEntry(1, "Orch", "orch.log", "orch.txt", "ORCH");
    writeConfig();
    writeLog("orch.log", {orchLine("Queue ok."), found, lost, orchLine("Queue ok.")});

    const auto r = scan({"--entry", "1", "--at", kAt});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(startsWith(r.firstLine(), "VIGILOG WARNING - entry 1 ORCH: Scanning Completed  1 errors found"))
        << r.firstLine();
    // A line read over still counts as one line, so the number of the line after it stays right.
    EXPECT_TRUE(contains(r.firstLine(), " lines=4")) << r.firstLine();
    EXPECT_EQ(r.err, "vigilog-scan: entry 1: line 2 holds " + std::to_string(found.size()) +
                         " bytes; only its first 1048576 are judged and recorded\n"
                         "vigilog-scan: entry 1: line 3 holds " +
                         std::to_string(lost.size()) + " bytes; only its first 1048576 are judged and recorded\n");
    const auto result = resultLines("orch.txt");
    // A record is a space, the line number, a space and the text. The cap applies to the log line
    // alone, so the number comes on top of the 1048576 bytes.
    const auto record = std::find(result.begin(), result.end(), " 2 " + found.substr(0, kCap));
    ASSERT_NE(record, result.end()) << "the error line is recorded by its first MiB";
    // The line after an error is recorded too, though it is not counted as an error, and it is cut
    // at the same cap.
    EXPECT_EQ(record[1], " 3 " + lost.substr(0, kCap));
}

// ulimit -v counts in KiB, so 262144 is 256 MiB. The line is a little over 96 MiB: one copy would
// fit, three would not. It also has no line end, so the verdict must come from a last line that
// stops at the end of the file.
TEST_F(TrustProcessTest, HugeLineUnderAnAddressSpaceLimitCompletesWithItsVerdict) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
    // Held whole a few times over, this line needs far more than the limit.
    setEntry(1, "Orch", "orch.log", "orch.txt", "ORCH");
    writeConfig();
    {
        std::ofstream log(dir.file("orch.log"), std::ios::binary);
        log << orchLine("Failed to reach the queue. ");
        const std::string block(1 << 20, 'z');
        for (int i = 0; i < 96; ++i) log << block;
    }
    const std::string out = dir.file("out.txt");
    // The limit is set in the shell that std::system starts, so the test process keeps its own.
    // With exec the scan takes the place of that shell, and a death by signal shows up as a status
    // that fails WIFEXITED.
    const std::string command = "ulimit -v 262144 && exec '" VIGILOG_SCAN_PATH "' --config '" + cfg +
                                "' --entry 1 --at '" + kAt + "' >'" + out + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(startsWith(readFile(out), "VIGILOG WARNING - entry 1 ORCH: Scanning Completed  1 errors found"))
        << readFile(out);
}

}  // namespace
}  // namespace vigilog::testing
