// How a run with a state folder ends when it cannot go on as planned: a stop during the look into a
// compressed generation, a state that cannot be saved.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "cli/run/scan_command.h"
#include "platform/atomic_file.h"
#include "platform/failure.h"
#include "scan_fixture.h"

namespace vigilog::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class StateRunEndTest : public ScanFixture {
protected:
    std::string stateDir = dir.file("state");

    void SetUp() override {
        setEntry(1, "Orch", "orch.log", "orch.txt", "ORCH-01");
        writeConfig();
    }
    // Entry 1 unless `more` says otherwise.
    std::vector<std::string> args(std::vector<std::string> more = {"--entry", "1"}) const {
        std::vector<std::string> a = {"--config", cfg, "--at", kAt, "--state-dir", stateDir};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    std::string statePath() const { return stateDir + "/entry-1.state"; }

    // vigilog-scan in this process, where the atomic writes' probe can stand in for a full disk.
    // With `stopWhen`, the run is stopped as by a signal once it holds.
    ProcessResult scanHere(const std::vector<std::string>& a, std::function<bool()> stopWhen = {}) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        cli::Console console(err, false);
        cli::StopSignal stop;
        std::atomic<bool> ended{false};
        std::thread stopper([&] {
            while (stopWhen && !ended && !stopWhen()) std::this_thread::sleep_for(1ms);
            if (stopWhen) stop.request();
        });
        ProcessResult r;
        r.exitStatus = cli::runScanCommand(a, {out, console, stop, {}});
        ended = true;
        stopper.join();
        for (auto [file, text] : {std::pair{out, &r.out}, std::pair{err, &r.err}}) {
            std::fflush(file);
            std::rewind(file);
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) text->append(buf, n);
            std::fclose(file);
        }
        return r;
    }
    ~StateRunEndTest() override { setAtomicWriteProbe({}); }
};

// `state` with the value of its field `key` set to `value`.
std::string withField(const std::string& state, const std::string& key, uint64_t value) {
    return std::regex_replace(state, std::regex("\n" + key + " [^\n]*\n"),
                              "\n" + key + " " + std::to_string(value) + "\n");
}

TEST_F(StateRunEndTest, ASignalDuringTheLookIntoALargeCompressedGenerationEndsTheRunPromptly) {
    // Lines all alike: the bytes before any line start past the first 4096 are the same, so a position
    // taken in a short log fits one deep in a long one.
    const std::string line = orchLine(" all is well here") + "\r\n";
    std::string text;
    for (int i = 0; i < 300; ++i) text += line;
    writeFile(dir.file("orch.log"), text);
    ASSERT_EQ(runScan(args()).exitStatus, 0);

    // 8 GiB of those lines, whose inflation takes seconds: one gzip member of 16 MiB written 512 times
    // (gzip -d joins members).
    const size_t perBlock = (size_t{16} << 20) / line.size();
    std::string block;
    block.reserve(perBlock * line.size());
    for (size_t i = 0; i < perBlock; ++i) block += line;
    writeFile(dir.file("block"), block);
    block.clear();
    ASSERT_EQ(std::system(("gzip -9 -n '" + dir.file("block") + "'").c_str()), 0);
    const std::string member = readFile(dir.file("block.gz"));
    {
        std::ofstream out(dir.file("orch.log.1.gz"), std::ios::binary);
        for (int i = 0; i < 512; ++i) out << member;
    }
    fs::remove(dir.file("orch.log"));
    writeLog("orch.log", {orchLine(" the new log")});
    const uint64_t lines = 512 * perBlock - 10;
    std::string state = readFile(statePath());
    for (const char* key : {"offset", "size"}) state = withField(state, key, lines * line.size());
    writeFile(statePath(), withField(state, "lines", lines));
    const std::string stored = readFile(statePath());

    // Inflating to that offset takes seconds (three times: twice in the look, once in the pass's seek);
    // the signal comes during the first. A run still inflating at the deadline is killed.
    ScanProcess p(args());
    std::this_thread::sleep_for(300ms);
    p.signal(SIGTERM);
    const auto r = p.finish(3);
    EXPECT_EQ(r.exitStatus, 3) << r.out << r.err;
    EXPECT_EQ(r.out, "VIGILOG UNKNOWN - entry 1 ORCH-01: stopped before a pass was completed\n");
    EXPECT_EQ(r.err, "") << "a look cut short proves nothing about the rotation";
    EXPECT_EQ(readFile(statePath()), stored);
    const auto result = resultLines("orch.txt");
    EXPECT_TRUE(!result.empty() && startsWith(result.back(), kInterrupted)) << "no closing lines";
}

TEST_F(StateRunEndTest, AStateThatCannotBeSavedMakesTheRunUnknownAndKeepsTheLastPosition) {
    setEntry(2, "Orch", "two.log", "two.txt", "ORCH-02");
    writeConfig();
    writeLog("orch.log", {orchLine(" one")});
    writeLog("two.log", {orchLine(" one")});
    ASSERT_EQ(runScan(args({"--all"})).exitStatus, 0);
    const std::string stored = readFile(statePath());
    writeLog("orch.log", {orchLine(" one"), orchLine("Failed to send")});
    struct Case {
        const char* what;
        std::vector<std::string> more;
        const char* stage;      // where the save fails
        const char* firstLine;  // how the summary begins
    };
    const Case cases[] = {
        {"one entry, a full disk", {"--entry", "1"}, "write", "VIGILOG UNKNOWN - cannot save the state file "},
        {"--all, a full disk", {"--all"}, "write", "VIGILOG UNKNOWN - cannot save the state file "},
        {"--all --format json, a full disk", {"--all", "--format", "json"}, "write", "{"},
        // Put in place only after the summary went out: the summary stands, the exit status does not.
        {"one entry, the rename", {"--entry", "1"}, "rename", "VIGILOG WARNING - entry 1 ORCH-01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setAtomicWriteProbe([&](std::string_view stage, const std::string& temporary) {
            if (stage == c.stage && contains(temporary, "entry-1.state")) throwErrno(ENOSPC);
        });
        const auto r = scanHere(args(c.more));
        setAtomicWriteProbe({});
        EXPECT_EQ(r.exitStatus, 3) << r.out << r.err;
        EXPECT_TRUE(startsWith(r.firstLine(), c.firstLine)) << r.out;
        if (std::string_view(c.stage) == "write") {
            EXPECT_TRUE(contains(r.out, "entry-1.state: No space left on device")) << r.out;
        }
        EXPECT_TRUE(contains(r.err, "entry-1.state: No space left on device; the next run reads these lines again"))
            << r.err;
        EXPECT_EQ(readFile(statePath()), stored);
        EXPECT_EQ(namesIn(stateDir),
                  (std::vector<std::string>{"entry-1.lock", "entry-1.state", "entry-2.lock", "entry-2.state"}))
            << "a temporary was left";
    }
    // Nothing was committed: the next run counts the error again, and then no more.
    const auto again = runScan(args());
    EXPECT_EQ(again.exitStatus, 1) << again.out;
    EXPECT_EQ(runScan(args()).exitStatus, 0);
}

TEST_F(StateRunEndTest, AContinuousRunWhosePositionsCannotBeSavedEndsUnknown) {
    writeLog("orch.log", {orchLine("Failed to send")});
    std::atomic<int> tries{0};
    setAtomicWriteProbe([&](std::string_view stage, const std::string& temporary) {
        if (stage != "write" || !contains(temporary, "entry-1.state")) return;
        ++tries;
        throwErrno(ENOSPC);
    });
    const auto r = scanHere(args({"--entry", "1", "--continuous", "--delay", "0"}), [&] { return tries >= 2; });
    EXPECT_EQ(r.exitStatus, 3) << r.out << r.err;
    EXPECT_TRUE(startsWith(r.firstLine(), "VIGILOG UNKNOWN - cannot save the state file ")) << r.out;
    EXPECT_FALSE(fs::exists(statePath()));
}

TEST_F(StateRunEndTest, ALineWrittenInTwoCallsIsCountedOnceByContinuousPasses) {
    writeLog("orch.log", {orchLine(" one")});
    const std::string out = dir.file("out.jsonl");  // a JSON line each pass
    writeFile(out, "");
    ScanProcess p({"-c", "exec \"$0\" \"$@\" > '" + out + "'", VIGILOG_SCAN_PATH, "--config", cfg, "--entry", "1",
                   "--at", kAt, "--state-dir", stateDir, "--continuous", "--delay", "0", "--format", "json"},
                  {}, -1, "/bin/sh");
    auto passes = [&] { return outputLines(readFile(out)).size(); };
    auto waitPasses = [&](size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (passes() < n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    };
    // Each rest comes once a pass has read its half: often after the next pass's look at the log and
    // before that pass reads, or while a pass reads, after it found the log's end.
    const int halves = 100;
    for (int i = 0; i < halves; ++i) {
        const size_t before = passes();
        {
            std::ofstream log(dir.file("orch.log"), std::ios::binary | std::ios::app);
            log << orchLine(" the first half") << std::flush;
        }
        waitPasses(before + 2);
        std::ofstream log(dir.file("orch.log"), std::ios::binary | std::ios::app);
        log << " and the rest\r\n" << std::flush;
    }
    waitPasses(passes() + 3);
    p.signal(SIGTERM);
    const auto r = p.finish();
    long lines = 0;
    for (const auto& l : outputLines(readFile(out))) {
        std::smatch m;
        if (std::regex_search(l, m, std::regex("\"lines\":([0-9]+)"))) lines += std::stol(m[1]);
    }
    EXPECT_EQ(lines, 1 + halves) << r.err;
}

}  // namespace
}  // namespace vigilog::testing
