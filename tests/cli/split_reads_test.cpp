// What a log judged in pieces costs, counted through the Env, which every read of the log goes through,
// the pass's own included: in reads, each piece's thread reads its piece, a short look for its first line
// start and the rest of its last line, never a whole block of its own whatever the piece's size; in
// threads, no more scan beside the pass than the slots of the run allow.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "cli/options/options.h"
#include "cli/report/console.h"
#include "cli/run/entry_runner.h"
#include "cli/run/pass_gate.h"
#include "cli/run/stop_signal.h"
#include "in_process_entry.h"
#include "support/config_fixture.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

namespace fs = std::filesystem;

// The bytes read from one path, by read and pread alike, and the threads that read them.
class ReadCountingEnv final : public EnvWrapper {
public:
    explicit ReadCountingEnv(std::string path) : EnvWrapper(Env::real()), path_(std::move(path)) {}
    uint64_t bytesRead() const noexcept { return bytes_; }
    size_t readers() {
        std::lock_guard lock(mutex_);
        return readers_.size();
    }

    int open(const std::string& path, int flags, mode_t mode) override {
        const int fd = EnvWrapper::open(path, flags, mode);
        std::lock_guard lock(mutex_);
        if (fd >= 0) counted_[fd] = path == path_;
        return fd;
    }
    ssize_t read(int fd, char* buffer, size_t count) override {
        return counted(fd, EnvWrapper::read(fd, buffer, count));
    }
    ssize_t pread(int fd, char* buffer, size_t count, uint64_t offset) override {
        return counted(fd, EnvWrapper::pread(fd, buffer, count, offset));
    }
    int close(int fd) override {
        {
            std::lock_guard lock(mutex_);
            counted_.erase(fd);
        }
        return EnvWrapper::close(fd);
    }

private:
    ssize_t counted(int fd, ssize_t got) {
        std::lock_guard lock(mutex_);
        if (got > 0 && counted_[fd]) {
            bytes_ += static_cast<uint64_t>(got);
            readers_.insert(std::this_thread::get_id());
        }
        return got;
    }

    std::string path_;
    std::mutex mutex_;
    std::map<int, bool> counted_;  // the open descriptors, and whether each is the counted path's
    std::atomic<uint64_t> bytes_{0};
    std::set<std::thread::id> readers_;
};

class SplitReadsTest : public InProcessEntryTest {
protected:
    // The outcome and the result file of one run, and the bytes it read from the log; with a gate, the
    // pass goes through it as one of --all's.
    std::string scan(int jobs, uint64_t splitSize, uint64_t& bytesRead, cli::PassGate* gate = nullptr,
                     size_t* readers = nullptr) {
        fs::remove(result);
        ReadCountingEnv env(log);
        cli::ScanOptions options;
        options.configFile = cfg;
        options.allDays = true;
        options.jobs = jobs;
        options.splitSize = splitSize;
        const auto entries = cli::readEntries(cfg);
        const cli::EntryOutcome o = cli::scanEntry(
            {options, entries, clock, stop, console, static_cast<unsigned>(jobs), gate, nullptr, nullptr, &env}, 1);
        bytesRead = env.bytesRead();
        if (readers != nullptr) *readers = env.readers();
        std::ostringstream out;
        out << static_cast<int>(o.status) << ' ' << o.text << '\n' << "== result\n" << readFile(result);
        return out.str();
    }
};

std::string orchLine(int i, bool error) {
    char line[80];
    std::snprintf(
        line, sizeof line,
        error ? "12/22/2026 09:00:00Failed to reach queue %07d.\r\n" : "12/22/2026 09:00:00 Queue ok, line %07d.\r\n",
        i);
    return line;
}

// About 1 MiB a log: some hundreds of pieces at the smallest split size, a few at the larger ones.
TEST_F(SplitReadsTest, APieceReadsAboutItsOwnBytesWhateverItsSize) {
    std::string quiet, errors, hugeLine;
    for (int i = 0; quiet.size() < (1u << 20); ++i) quiet += orchLine(i, i % 997 == 0);
    for (int i = 0; errors.size() < (1u << 20); ++i) errors += orchLine(i, true);
    // One line of 600 KiB among short ones: the pieces inside it hold no line start, and find none
    // without reading to its end.
    for (int i = 0; i < 4000; ++i) hugeLine += orchLine(i, i == 3000);
    hugeLine += "12/22/2026 09:00:00" + std::string(600 << 10, 'x') + "\r\n";
    for (int i = 4000; i < 8000; ++i) hugeLine += orchLine(i, i == 5000);
    const struct {
        const char* what;
        const std::string& text;
    } logs[] = {{"quiet lines, an error among a thousand", quiet},
                {"every line an error", errors},
                {"one line of 600 KiB", hugeLine}};
    for (const auto& l : logs) {
        writeFile(log, l.text);
        uint64_t lineByLineRead = 0;
        const std::string lineByLine = scan(1, 4096, lineByLineRead);
        for (const uint64_t splitSize : {uint64_t{4096}, uint64_t{16} << 10, uint64_t{256} << 10}) {
            SCOPED_TRACE(std::string(l.what) + ", split size " + std::to_string(splitSize));
            uint64_t splitRead = 0;
            EXPECT_EQ(scan(4, splitSize, splitRead), lineByLine);
            EXPECT_GE(splitRead, l.text.size());
            EXPECT_LE(splitRead, 3 * l.text.size());
        }
    }
}

// Under --all a pass's split workers take only the slots no pass holds: where every slot is another
// pass's share, the pass judges its log alone, so the threads that scan stay within the CPUs.
TEST_F(SplitReadsTest, APassWithoutAnIdleSlotScansItsLogAlone) {
    std::string text;
    for (int i = 0; text.size() < (256u << 10); ++i) text += orchLine(i, i % 997 == 0);
    writeFile(log, text);
    uint64_t read = 0;
    const std::string lineByLine = scan(1, 4096, read);
    const struct {
        const char* what;
        unsigned passesBeside;  // the passes that share the gate's two slots
        size_t readers;
    } cases[] = {{"a slot is idle: one worker takes it", 1, 2}, {"each slot is a pass's share: none", 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cli::PassGate gate(2, c.passesBeside);
        size_t readers = 0;
        EXPECT_EQ(scan(2, 4096, read, &gate, &readers), lineByLine);
        EXPECT_EQ(readers, c.readers);
    }
}

}  // namespace
}  // namespace vigilog::testing
