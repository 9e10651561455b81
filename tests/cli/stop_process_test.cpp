// How a run of vigilog-scan ends when it is told to: SIGINT, SIGTERM, SIGHUP and -t end it promptly
// whatever the log or the configuration holds, and a pass in progress gets its closing lines.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "scan_fixture.h"

namespace vigilog::testing {
namespace {

using namespace std::chrono_literals;

template <class Condition>
bool eventually(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Logs that never give the scan a whole line.
enum class Log {
    SilentPipe,   // a FIFO held open for writing that nobody writes to
    EndlessPipe,  // a FIFO fed bytes without a line end for as long as the scan reads
    Zero,         // /dev/zero: a character device, one endless line of NULs
    Sparse,       // a regular file of one line of 1 TiB without a line end (a sparse file)
};

const char* nameOf(Log log) {
    switch (log) {
        case Log::SilentPipe:
            return "a pipe nobody writes to";
        case Log::EndlessPipe:
            return "a pipe fed one endless line";
        case Log::Zero:
            return "/dev/zero";
        case Log::Sparse:
            return "a 1 TiB line in a regular file";
    }
    return "";
}

// One of those logs, laid out at `path` (or /dev/zero) for one case and taken away after it.
class UnendingLog {
public:
    UnendingLog(Log kind, const std::string& path) : path_(kind == Log::Zero ? "/dev/zero" : path) {
        if (kind == Log::Sparse) {
            writeFile(path, orchLine("Failed to post, and then "));
            EXPECT_EQ(::truncate(path.c_str(), off_t{1} << 40), 0);
        }
        if (kind != Log::SilentPipe && kind != Log::EndlessPipe) return;
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // Held open before the scan starts, so that the scan waits for bytes instead of finding a pipe
        // without a writer (which reads as an empty log).
        fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
        if (kind == Log::EndlessPipe) {
            feeder_ = std::thread([this] {
                const std::string block(64 << 10, 'y');
                while (feeding_) {
                    // Full: the scan has not caught up yet.
                    if (::write(fd_, block.data(), block.size()) < 0) std::this_thread::sleep_for(1ms);
                }
            });
        }
    }
    ~UnendingLog() {
        feeding_ = false;
        if (feeder_.joinable()) feeder_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    UnendingLog(const UnendingLog&) = delete;
    UnendingLog& operator=(const UnendingLog&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    std::atomic<bool> feeding_{true};
    std::thread feeder_;
};

class StopProcessTest : public ScanFixture {
protected:
    StopProcessTest() {
        // A test run under nohup would hand its children an ignored SIGHUP.
        ::signal(SIGHUP, SIG_DFL);
    }
};

TEST_F(StopProcessTest, ASignalOrTheTimeoutEndsAPassInALineThatNeverEndsWithItsClosingLines) {
    struct Case {
        Log log;
        int signal;  // 0: the run's own -t 1
    };
    const Case cases[] = {
        {Log::SilentPipe, SIGTERM}, {Log::EndlessPipe, SIGTERM}, {Log::Zero, SIGTERM},
        {Log::Sparse, SIGTERM},     {Log::SilentPipe, SIGHUP},   {Log::Sparse, SIGHUP},
        {Log::Zero, SIGINT},        {Log::SilentPipe, 0},        {Log::Zero, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.log)) + ", " + (c.signal != 0 ? strsignal(c.signal) : "-t 1"));
        const std::string result = "r" + std::to_string(++n) + ".txt";
        const UnendingLog log(c.log, dir.file("log" + std::to_string(n)));
        config.entries[1] = {log.path(), "Orch", dir.file(result), "SRV"};
        writeConfig();
        std::vector<std::string> args = {"--config", cfg, "--entry", "1", "--all-days"};
        if (c.signal == 0) args.insert(args.end(), {"-t", "1"});
        ScanProcess process(args);
        // The header is written: the pass is reading its first line.
        ASSERT_TRUE(eventually([&] { return resultLines(result).size() >= 4; }));
        std::this_thread::sleep_for(100ms);
        if (c.signal != 0) process.signal(c.signal);
        const auto r = process.finish(10);

        EXPECT_EQ(r.exitStatus, 3) << r.err;
        EXPECT_EQ(r.out, std::string("VIGILOG UNKNOWN - entry 1 SRV: ") +
                             (c.signal != 0 ? "stopped before a pass was completed" : "timed out after 1 s") + "\n");
        EXPECT_EQ(r.err, "") << "a line cut short by the stop is not judged, nor named as long";
        const auto lines = resultLines(result);
        EXPECT_EQ(lines.size(), 5u) << "the header, then nothing of the line";
        EXPECT_TRUE(!lines.empty() && startsWith(lines.back(), kInterrupted)) << lines.back();
    }
}

TEST_F(StopProcessTest, AnErrorOnAStreamThatGoesQuietReachesTheResultFileWhileTheReadWaits) {
    const std::string fifo = dir.file("quiet.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string e = "12/22/2026 09:00:00Failed to open the queue.";
    const std::string lines = "one\r\n" + e + "\r\n";
    ASSERT_EQ(::write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    config.entries[1] = {fifo, "SqlSvr", dir.file("r.txt"), "SRV"};
    writeConfig();
    ScanProcess process({"--config", cfg, "--entry", "1", "--at", kAt});
    // The record is written while the read waits for a line that does not come.
    const std::vector<std::string> record = {"#1", " 1 --> one", " 2 --> " + e};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] {
        const auto now = resultLines("r.txt");
        return now.size() >= 7 && std::vector<std::string>(now.begin() + 4, now.begin() + 7) == record;
    })) << ::testing::PrintToString(resultLines("r.txt"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    ::close(writer);  // the end of the stream ends the pass
    const auto r = process.finish(10);
    EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
    EXPECT_TRUE(startsWith(resultLines("r.txt").back(), "12/22/2026 10:00:00 AM")) << "the footer follows";
}

TEST_F(StopProcessTest, AHangUpIgnoredFromTheStartAsUnderNohupStaysIgnored) {
    const UnendingLog log(Log::SilentPipe, dir.file("silent.log"));
    setEntry(1, "Orch", "silent.log", "r.txt", "SRV");
    writeConfig();
    ScanProcess process({"-c", "trap '' HUP; exec '" VIGILOG_SCAN_PATH "' --config '" + cfg + "' --entry 1"}, {}, -1,
                        "/bin/sh");
    ASSERT_TRUE(eventually([&] { return resultLines("r.txt").size() >= 4; }));
    process.signal(SIGHUP);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(resultLines("r.txt").size(), 4u) << "the pass goes on";
    process.signal(SIGTERM);
    const auto r = process.finish(10);
    EXPECT_EQ(r.exitStatus, 3);
    ASSERT_EQ(resultLines("r.txt").size(), 5u);
    EXPECT_TRUE(startsWith(resultLines("r.txt")[4], kInterrupted));
}

TEST_F(StopProcessTest, AConfigurationThatNeverEndsIsUnknownAndOneThatWaitsEndsWithTheSignal) {
    // A line that never ends, and one over 64 KiB: what a short file gives.
    std::string longLine = canonicalConfig(config);
    longLine.insert(longLine.find("\r\n") + 2, std::string((64 << 10) + 1, 'x'));
    writeFile(cfg, longLine);
    for (const std::string& file : {std::string("/dev/zero"), cfg}) {
        for (const char* mode : {"--entry", "--all"}) {
            SCOPED_TRACE(file + " " + mode);
            std::vector<std::string> args = {"--config", file, mode};
            if (std::string(mode) == "--entry") args.push_back("1");
            const std::string problem = "Cannot read the configuration file " + file + ": line " +
                                        (file == cfg ? "2" : "1") + " is longer than 65536 bytes";
            const auto r = ScanProcess(args).finish(10);
            EXPECT_EQ(r.exitStatus, 3);
            EXPECT_EQ(r.firstLine(), std::string("VIGILOG UNKNOWN - ") +
                                         (std::string(mode) == "--entry" ? "entry 1: " : "") + problem);
        }
    }

    // A FIFO held open that nobody writes to: the read waits until the signal ends it.
    for (const char* mode : {"--entry", "--all"}) {
        SCOPED_TRACE(mode);
        std::filesystem::remove(cfg);
        const UnendingLog silent(Log::SilentPipe, cfg);
        std::vector<std::string> args = {"--config", cfg, mode};
        if (std::string(mode) == "--entry") args.push_back("1");
        ScanProcess process(args);
        std::this_thread::sleep_for(300ms);
        process.signal(SIGTERM);
        const auto r = process.finish(10);
        EXPECT_EQ(r.exitStatus, 3);
        EXPECT_EQ(r.firstLine(), std::string("VIGILOG UNKNOWN - ") +
                                     (std::string(mode) == "--entry" ? "entry 1: " : "") +
                                     "Cannot read the configuration file " + cfg + ": the read was stopped");
    }
}

TEST_F(StopProcessTest, AConfigurationFromAPipeIsReadAsAFileIs) {
    // As `--config <(...)` gives it: the bytes come through a pipe once.
    setEntry(1, "Orch", "orch.log", "orch.txt", "PIPED");
    writeLog("orch.log", {orchLine("Failed to post.")});
    const std::string fifo = dir.file("piped.cfg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        const std::string text = canonicalConfig(config);
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the scan to open it
        if (fd < 0) return;
        for (size_t put = 0; put < text.size();) {
            const ssize_t n = ::write(fd, text.data() + put, text.size() - put);
            if (n <= 0) break;
            put += static_cast<size_t>(n);
        }
        ::close(fd);
    });
    const auto r = ScanProcess({"--config", fifo, "--entry", "1", "--at", kAt}).finish(10);
    writer.join();
    EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
    EXPECT_TRUE(startsWith(r.firstLine(), "VIGILOG WARNING - entry 1 PIPED: Scanning Completed  1 errors found"))
        << r.firstLine();
}

}  // namespace
}  // namespace vigilog::testing
