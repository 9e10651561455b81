#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "platform/file_table.h"
#include "scan_fixture.h"

namespace vigilog::testing {
namespace {

using namespace std::chrono_literals;

// The line ends count: "abc" with CR LF makes 5, "de" with LF adds 3 for 8, and the unended "f"
// adds 1 for 9.
TEST(ReadPositionTest, CountsTheBytesOfTheLinesHandedOutWhateverTheirEnds) {
    TempDir dir;
    writeFile(dir.file("log"), "abc\r\nde\nf");
    FileTable files;
    files.openInput(1, dir.file("log"));
    files.openOutput(2, dir.file("out"));
    std::string line;
    EXPECT_EQ(files.bytesRead(1), 0u);
    files.readLine(1, line);
    EXPECT_EQ(files.bytesRead(1), 5u);
    files.readLine(1, line);
    EXPECT_EQ(files.bytesRead(1), 8u);
    files.readLine(1, line);
    EXPECT_EQ(files.bytesRead(1), 9u);
    EXPECT_EQ(files.bytesRead(2), 0u) << "an output file";
    EXPECT_EQ(files.bytesRead(3), 0u) << "a number that names no file";
}

// A pass over a pipe that the test feeds in bursts, so that it lasts well over a second.
class LongPassTest : public ScanFixture {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(mkfifo(dir.file("live.log").c_str(), 0600), 0);
        // Held open for writing before the scan starts, so that the scan waits for the bursts instead of
        // finding a pipe that nobody writes to (which reads as an empty log).
        fd = ::open(dir.file("live.log").c_str(), O_RDWR | O_CLOEXEC);
        // O_CLOEXEC matters here: a writing end inherited by the scan would keep its own log from
        // ever ending.
        ASSERT_GE(fd, 0);
        setEntry(1, "Orch", "live.log", "live.txt", "LIVE");
        writeConfig();
    }

    void TearDown() override {
        if (fd >= 0) ::close(fd);
    }

    int fd = -1;

    // The scan must be running already: one burst is about 790 KB, more than a pipe holds by
    // default, so write blocks until the scan reads. Three bursts of 20000 lines make the 60000
    // lines that the terminal test expects.
    void feedSlowly() {
        std::string burst;
        for (int i = 0; i < 20000; ++i) burst += orchLine("Posted order " + std::to_string(i) + ".") + "\r\n";
        for (auto pause : {1200ms, 300ms, 0ms}) {
            ASSERT_EQ(::write(fd, burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
            std::this_thread::sleep_for(pause);
        }
        ::close(fd);
        // Keeps TearDown from closing the descriptor a second time.
        fd = -1;
    }
};

// A FIFO has no size to take a share of: the bytes that went through and their rate are what it shows.
TEST_F(LongPassTest, ATerminalShowsProgressOfAStreamAfterASecondAndLosesItAtTheEnd) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);

    ScanProcess process({"--config", cfg, "--all-days"}, {}, terminal);
    ::close(terminal);
    feedSlowly();
    const auto r = process.finish(20);
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_TRUE(startsWith(r.firstLine(),
                           "VIGILOG OK - entry 1 LIVE: Scanning Completed  0 errors found | "
                           "errors=0;;;0 lines=60000;;;0 "))
        << r.firstLine();

    std::string shown;
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char buf[4096];
    for (ssize_t got; (got = ::read(master, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<size_t>(got));
    ::close(master);
    const size_t drawn = shown.find("\rvigilog-scan: entry 1: ");
    ASSERT_NE(drawn, std::string::npos) << shown;
    EXPECT_EQ(shown.find("%", drawn), std::string::npos) << shown;
    // The first burst, about 0.8 MB, has gone through by the first drawing.
    std::smatch m;
    const std::string first = shown.substr(drawn, shown.find("\x1b[K", drawn) - drawn);
    ASSERT_TRUE(std::regex_match(
        first, m,
        std::regex(R"(\rvigilog-scan: entry 1: ([0-9]+\.[0-9]) MB read, [0-9]+ lines, ([0-9]+\.[0-9]) MB/s)")))
        << first;
    EXPECT_GT(std::stod(m[1]), 0.5) << first;
    EXPECT_GT(std::stod(m[2]), 0.0) << first;
    EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << "erased at the end: " << shown;
}

TEST_F(LongPassTest, APipeGetsNoProgress) {
    ScanProcess process({"--config", cfg, "--all-days"});
    feedSlowly();
    const auto r = process.finish(20);
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace vigilog::testing
