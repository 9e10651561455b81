// The pass scanner driven as the headless program drives it: no form, no controls, a driver of its
// own. A pass that goes on from a saved cursor must write and find what one pass over the whole log
// does, in a scanner made afresh from that cursor alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "core/entry_record.h"
#include "core/pass_scanner.h"
#include "platform/env.h"
#include "support/counted_skips.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

// Goes on after every failure without retrying, and counts them.
class LeaveOutDriver final : public PassDriver {
public:
    void yieldToHost() override { ++yields; }
    bool retryStep(const Failure& failure) override {
        failures.push_back(failure.description());
        return false;
    }
    int yields = 0;
    std::vector<std::string> failures;
};

class FoundLines final : public PassSink {
public:
    void errorLineFound(uint64_t lineNumber, std::string_view) override { found.push_back(lineNumber); }
    std::vector<double> found;
};

// A scanner with what it stands on: the record entry 1 would have, its files, a sink and a driver.
struct Scan {
    Scan(const config::Entries& entries, const Clock& clock)
        : record(entryRecord(entries, "unused.cfg", 1, clock)),
          settings(ScanSettings{false, 5, true, true, false, 22, entries[1].result}),
          scanner(record, files, sink, driver, clock, settings) {
        scanner.keepPassContexts();
    }

    // One pass to the end of the log, its records appended to the result file; the steps' results in order.
    std::vector<StepResult> pass() {
        scanner.beginPass();
        record.nLogFileNo = static_cast<int16_t>(files.freeFile());
        files.openInput(record.nLogFileNo, record.sCurSource);
        record.nResultFileNo = static_cast<int16_t>(files.freeFile());
        files.openAppend(record.nResultFileNo, record.sCurResult);
        record.nOpenFiles = 11;
        record.nStopRequest = 0;
        scanner.startReading();
        std::vector<StepResult> steps;
        do {
            steps.push_back(scanner.step());
        } while (steps.back() == StepResult::Line);
        scanner.endReading();
        scanner.writePendingRecord();
        files.closeAll();
        record.nOpenFiles = 0;
        return steps;
    }

    ScannerState record;
    FileTable files;
    FoundLines sink;
    LeaveOutDriver driver;
    FixedSettings settings;
    PassScanner scanner;
};

std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

void append(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    for (const auto& l : lines) out << l << "\r\n";
}

class PassScannerTest : public ::testing::TestWithParam<const char*> {
protected:
    TempDir dir;
    FakeClock clock;
    const std::string stamp = "12/22/2026 09:00:00";

    void SetUp() override { clock.set(2026, 12, 22, 9, 30); }

    config::Entries entriesFor(const std::string& log, const std::string& result) const {
        config::Entries e;
        e[1] = {log, GetParam(), result, "SERVER1"};
        return e;
    }
    // The first part ends on a plain line, so no record waits across the cut; the second opens with
    // an error whose record reaches back into the first part.
    std::vector<std::string> firstPart() const {
        return {stamp + "Queue ok, line one.", stamp + "Failed to open queue 2", stamp + "Queue ok, line three",
                stamp + "Queue ok, line four", stamp + "Queue ok, line five"};
    }
    std::vector<std::string> secondPart() const {
        return {stamp + "Failed to open queue 6", stamp + "Queue ok, line seven", stamp + "Failed to open queue 8",
                stamp + "Queue ok, line nine"};
    }
};

TEST_P(PassScannerTest, APassResumedFromItsSavedCursorWritesAndFindsWhatOnePassOverTheWholeLogDoes) {
    const std::string whole = dir.file("whole.log"), wholeResult = dir.file("whole.txt");
    append(whole, firstPart());
    append(whole, secondPart());
    Scan once(entriesFor(whole, wholeResult), clock);
    const auto steps = once.pass();
    ASSERT_EQ(steps.size(), 10u) << "nine lines, then the end of the log";
    EXPECT_EQ(steps.back(), StepResult::EndOfLog);
    EXPECT_TRUE(once.driver.failures.empty());
    ASSERT_FALSE(linesOf(wholeResult).empty()) << "the errors left records";

    const std::string cut = dir.file("cut.log"), cutResult = dir.file("cut.txt");
    append(cut, firstPart());
    std::optional<PassContext> cursor;
    std::vector<double> found;
    {
        Scan first(entriesFor(cut, cutResult), clock);
        first.pass();
        ASSERT_TRUE(first.scanner.lastPassContext());
        cursor = first.scanner.lastPassContext();
        found = first.sink.found;
    }
    append(cut, secondPart());
    Scan second(entriesFor(cut, cutResult), clock);  // a new scanner: all it knows is the cursor
    second.scanner.resumeNextPass(*cursor);
    second.pass();
    found.insert(found.end(), second.sink.found.begin(), second.sink.found.end());

    EXPECT_EQ(linesOf(cutResult), linesOf(wholeResult));
    EXPECT_EQ(found, once.sink.found);
    EXPECT_EQ(second.record.dErrorCount + 1, once.record.dErrorCount) << "the first part held one error";
    EXPECT_EQ(second.scanner.lastLineRead(), 9);
    EXPECT_EQ(second.scanner.linesBefore(), 5);
}

INSTANTIATE_TEST_SUITE_P(RecordKinds, PassScannerTest, ::testing::Values("Orch", "SqlSvr", "BdwSvr"));

// The log's writer finishes its last line just after a read has found the log's end.
class LateRestEnv final : public EnvWrapper {
public:
    LateRestEnv(std::string log, std::string rest)
        : EnvWrapper(Env::real()), log_(std::move(log)), rest_(std::move(rest)) {}
    int open(const std::string& path, int flags, mode_t mode) override {
        const int fd = EnvWrapper::open(path, flags, mode);
        if (path == log_) logFd_ = fd;
        return fd;
    }
    ssize_t read(int fd, char* buffer, size_t count) override {
        const ssize_t got = EnvWrapper::read(fd, buffer, count);
        if (got == 0 && fd == logFd_ && !rest_.empty()) {
            std::ofstream(log_, std::ios::binary | std::ios::app) << rest_;
            rest_.clear();
        }
        return got;
    }

private:
    std::string log_, rest_;
    int logFd_ = -1;
};

TEST(PassScannerAlone, ALastLineWhoseRestComesDuringThePassIsReadWholeByTheNextOneAndCountedOnce) {
    TempDir dir;
    FakeClock clock;
    clock.set(2026, 12, 22, 9, 30);
    const std::string log = dir.file("server.log"), result = dir.file("result.txt");
    writeFile(log, "12/22/2026 09:20:00 one\r\n12/22/2026 09:21:00 the first half");
    config::Entries e;
    e[1] = {log, "Orch", result, "SERVER1"};
    std::optional<PassContext> unended;
    {
        LateRestEnv env(log, " and the rest\r\n");
        Scan first(e, clock);
        first.files.useEnv(env);
        first.pass();
        EXPECT_EQ(first.scanner.lastLineRead(), 2) << "the rest read as a line of its own";
        unended = first.scanner.lastPassUnendedLine();
    }
    ASSERT_TRUE(unended) << "the pass ended at the line without its end";
    Scan second(e, clock);
    second.scanner.resumeNextPass(*unended);
    second.pass();
    EXPECT_EQ(second.scanner.lastLineRead(), 2);
    EXPECT_EQ(second.record.sCurLine, "12/22/2026 09:21:00 the first half and the rest");
}

// A pass that cannot read its log at offsets judges ahead in what its reader holds, block by block (a
// FIFO's come as the writer writes them); one that goes on from a cursor judges from there. Either way
// it writes and finds what the line step does, and goes past lines.
TEST(PassScannerAlone, APassJudgingAheadOfAGzipFileAFifoOrACursorWritesWhatTheLineStepWrites) {
    std::string firstHalf, secondHalf;
    for (int i = 1; i <= 40000; ++i) {
        const bool error = i % 1499 == 0 || i == 20001;  // one opens the second half
        (i <= 20000 ? firstHalf : secondHalf) += "12/22/2026 09:00:00" +
                                                 std::string(error ? "Failed to open queue " : "Queue ok, line ") +
                                                 std::to_string(i) + (i % 3 == 0 ? "\n" : "\r\n");
    }
    const std::string whole = firstHalf + secondHalf;
    enum class Kind { Gzip, Fifo, Resumed };
    const std::pair<Kind, const char*> kinds[] = {
        {Kind::Gzip, "a gzip file"}, {Kind::Fifo, "a FIFO"}, {Kind::Resumed, "a regular file from a cursor"}};
    for (const auto& [kind, what] : kinds) {
        SCOPED_TRACE(what);
        struct Outcome {
            std::vector<std::string> result;
            std::vector<double> found;
            uint64_t skipsTaken = 0;
        };
        auto scan = [&, kind = kind](bool judgeAhead) {
            TempDir dir;
            FakeClock clock;
            clock.set(2026, 12, 22, 9, 30);
            const std::string plain = dir.file("server.log"), result = dir.file("result.txt");
            const std::string log = kind == Kind::Gzip ? plain + ".gz" : plain;
            config::Entries e;
            e[1] = {log, "Orch", result, "SERVER1"};
            Outcome out;
            HandOverEnv handing(Env::real());
            std::optional<PassContext> cursor;
            int writer = -1;
            if (kind == Kind::Gzip) {
                writeFile(plain, whole);
                EXPECT_EQ(std::system(("gzip -n '" + plain + "'").c_str()), 0);
                auto compressed = Env::real().openSequential(log);
                EXPECT_TRUE(compressed);
                if (compressed) {
                    compressed->readCompressed(true);
                    handing.handOver(log, std::move(*compressed));
                }
            } else if (kind == Kind::Fifo) {
                EXPECT_EQ(::mkfifo(log.c_str(), 0600), 0);
                writer = ::open(log.c_str(), O_RDWR);  // the pass's open finds a writer
            } else {
                writeFile(log, firstHalf);
                Scan first(e, clock);
                first.pass();
                cursor = first.scanner.lastPassContext();
                EXPECT_TRUE(cursor);
                std::ofstream(log, std::ios::binary | std::ios::app) << secondHalf;
            }
            std::thread writing([writer, &whole] {
                if (writer < 0) return;
                for (size_t done = 0; done < whole.size();) {
                    const ssize_t n = ::write(writer, whole.data() + done, whole.size() - done);
                    if (n <= 0) break;
                    done += static_cast<size_t>(n);
                }
                ::close(writer);  // the pass's read then finds the end
            });
            Scan scan(e, clock);
            scan.files.useEnv(handing);
            if (cursor) scan.scanner.resumeNextPass(*cursor);
            if (judgeAhead) scan.scanner.planSkipsWith(CountedSkips::inlinePlanner(out.skipsTaken));
            scan.pass();
            writing.join();
            EXPECT_TRUE(scan.driver.failures.empty()) << ::testing::PrintToString(scan.driver.failures);
            out.result = linesOf(result);
            out.found = scan.sink.found;
            return out;
        };
        const Outcome lineByLine = scan(false);
        const Outcome ahead = scan(true);
        EXPECT_TRUE(ahead.result == lineByLine.result) << "the result files differ";
        EXPECT_EQ(ahead.found, lineByLine.found);
        EXPECT_GE(lineByLine.found.size(), kind == Kind::Resumed ? 14u : 27u);
        EXPECT_GT(ahead.skipsTaken, 0u) << "the pass went past no line";
    }
}

TEST(PassScannerAlone, AJudgementLeftOutKeepsTheLastResultAndThePassGoesOn) {
    TempDir dir;
    FakeClock clock;
    clock.set(2026, 12, 22, 9, 30);
    const std::string log = dir.file("server.log"), result = dir.file("result.txt");
    append(log,
           {"12/22/2026 09:20:00Failed to post.", "99/99/9999 10:00:00Failed to post.", "12/22/2026 09:21:00Posted."});
    config::Entries e;
    e[1] = {log, "Orch", result, "SERVER1"};
    Scan scan(e, clock);
    scan.settings =
        FixedSettings(ScanSettings{false, 5, true, false, false, 22, result});  // today's lines only: dates are read
    scan.scanner.beginPass();
    scan.record.nLogFileNo = static_cast<int16_t>(scan.files.freeFile());
    scan.files.openInput(scan.record.nLogFileNo, log);
    scan.scanner.startReading();

    ASSERT_EQ(scan.scanner.step(), StepResult::Line);
    EXPECT_EQ(scan.record.nTestResult, 1);
    ASSERT_EQ(scan.scanner.step(), StepResult::Line);
    ASSERT_EQ(scan.driver.failures.size(), 1u) << "the line whose date cannot be read";
    EXPECT_EQ(scan.record.nTestResult, 1) << "a judgement left out changes nothing";
    EXPECT_EQ(scan.record.dErrorCount, 1);
    ASSERT_EQ(scan.scanner.step(), StepResult::Line);
    EXPECT_EQ(scan.record.nTestResult, 0);
    EXPECT_EQ(scan.scanner.step(), StepResult::EndOfLog);
    EXPECT_EQ(scan.record.nStopRequest, 1);
    EXPECT_EQ(scan.record.sStatusMsg, "Scanning Completed  1 errors found");
    // The line left out goes on as the last result says, as the window's loop has it, but it is neither
    // counted nor reported as a matched line.
    EXPECT_EQ(scan.sink.found, (std::vector<double>{1}));
    EXPECT_EQ(scan.driver.yields, 4) << "one yield a step";
}

}  // namespace
}  // namespace vigilog::testing
