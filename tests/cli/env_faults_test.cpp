#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "cli/options/options.h"
#include "cli/report/console.h"
#include "cli/run/entry_runner.h"
#include "cli/run/stop_signal.h"
#include "in_process_entry.h"
#include "support/config_fixture.h"
#include "support/fault_env.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

namespace fs = std::filesystem;

// vigilog-scan's entry runner in this process, with reads and looks failed through the Env: whatever
// fails where, a run ends as the run that reads the same files line by line, meeting the same fault.
class EnvFaultsTest : public InProcessEntryTest {
protected:
    std::string stateDir = dir.file("state");

    // Lines of one length, an error line among every 97, from line `from` on.
    static std::string orchLines(int from, int count) {
        std::string text;
        char line[64];
        for (int i = from; i < from + count; ++i) {
            std::snprintf(line, sizeof line,
                          i % 97 == 0 ? "12/22/2026 09:00:00Failed to reach queue %07d.\r\n"
                                      : "12/22/2026 09:00:00 Queue ok, line %07d.\r\n",
                          i);
            text += line;
        }
        return text;
    }

    // What a run leaves: the outcome with its matched lines, the result file and the state file.
    std::string scan(Env& env, int jobs, bool withState) {
        cli::ScanOptions options;
        options.configFile = cfg;
        options.allDays = true;
        options.verbosity = 2;
        options.jobs = jobs;
        options.splitSize = 4096;
        if (withState) options.stateDir = stateDir;
        const auto entries = cli::readEntries(cfg);
        const cli::EntryOutcome o = cli::scanEntry(
            {options, entries, clock, stop, console, static_cast<unsigned>(jobs), nullptr, nullptr, nullptr, &env}, 1);
        std::ostringstream out;
        out << static_cast<int>(o.status) << ' ' << o.text << '\n'
            << "unread " << o.losses.unreadBytes << ' ' << o.losses.unfollowedRotations << '\n';
        if (o.lastPass) {
            out << o.lastPass->report.errorCount << ' ' << o.lastPass->report.linesRead << '\n';
            for (const auto& m : o.lastPass->matched) out << "  line " << m.number << ": " << m.text << '\n';
        }
        out << "== result\n" << (fs::exists(result) ? readFile(result) : "(none)") << '\n';
        const std::string state = stateDir + "/entry-1.state";
        if (withState) out << "== state\n" << (fs::exists(state) ? readFile(state) : "(none)") << '\n';
        return out.str();
    }
};

// The threads that judge a log ahead of its pass read it at offsets through the pass's Env. One whose
// read fails partway through its piece leaves the rest of the piece to the pass: read line by line,
// as the scan without threads reads it, with the same fault (the pass's own reads failing too, or not).
TEST_F(EnvFaultsTest, AWorkersReadFailingMidPieceEndsAsTheScanLineByLine) {
    writeFile(log, orchLines(1, 6000));   // about 250 KiB: sixty pieces
    const uint64_t failingFrom = 150001;  // inside a piece and inside a line
    const struct {
        const char* what;
        std::function<void(FaultEnv&)> arrange;
        cli::Status status;
    } cases[] = {
        {"the reads at offsets fail (the workers'), the pass's own go on",
         [&](FaultEnv& env) { env.failReadsAtOffsetsFrom(log, failingFrom, EIO); }, cli::Status::Warning},
        {"every read fails from there", [&](FaultEnv& env) { env.failReadsFrom(log, failingFrom, EIO); },
         cli::Status::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FaultEnv lineByLineEnv;
        c.arrange(lineByLineEnv);
        fs::remove(result);
        const std::string lineByLine = scan(lineByLineEnv, 1, false);
        FaultEnv splitEnv;
        c.arrange(splitEnv);
        fs::remove(result);
        const std::string split = scan(splitEnv, 4, false);
        EXPECT_TRUE(split == lineByLine) << "--- line by line\n" << lineByLine << "--- split\n" << split;
        EXPECT_TRUE(lineByLine.starts_with(std::to_string(static_cast<int>(c.status)) + ' ')) << lineByLine;
        EXPECT_GT(splitEnv.readsFailed(log), 0) << "the workers read past the fault";
    }
}

// A look at the log's folder that fails (the listing, or a generation's facts) cannot find
// the file the log was rotated to: the run ends as one where that file is gone, the log scanned whole
// and the rotation counted as not followed, never resumed in the wrong file.
TEST_F(EnvFaultsTest, ARotationLookThatFailsEndsAsTheRunWhoseRotatedFileIsGone) {
    const std::string rotated = log + ".1";
    const struct {
        const char* what;
        std::function<void(FaultEnv&)> arrange;
    } cases[] = {
        {"listing the folder fails", [&](FaultEnv& env) { env.failListing(dir.path(), EIO); }},
        {"looking at the rotated file fails", [&](FaultEnv& env) { env.failStat(rotated, EIO); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(stateDir);
        fs::remove(result);
        fs::remove(rotated);
        writeFile(log, orchLines(1, 300));
        FaultEnv healthy;
        scan(healthy, 1, true);
        // Lines added after the run, then the log rotated and a new one begun.
        writeFile(log, orchLines(1, 300) + orchLines(301, 100));
        fs::rename(log, rotated);
        writeFile(log, orchLines(1001, 150));
        const std::string stateBefore = readFile(stateDir + "/entry-1.state");
        const std::string resultBefore = readFile(result);
        const auto again = [&](Env& env) {
            writeFile(stateDir + "/entry-1.state", stateBefore);
            writeFile(result, resultBefore);
            return scan(env, 1, true);
        };

        const std::string followed = again(healthy);
        EXPECT_NE(followed.find("unread 0 0\n"), std::string::npos) << followed;
        FaultEnv failing;
        c.arrange(failing);
        const std::string withFault = again(failing);
        fs::remove(rotated);
        const std::string gone = again(healthy);
        EXPECT_TRUE(withFault == gone) << "--- the look failing\n" << withFault << "--- the file gone\n" << gone;
        EXPECT_NE(gone.find("unread 0 1\n"), std::string::npos) << gone;
        EXPECT_NE(followed, gone);
    }
}

}  // namespace
}  // namespace vigilog::testing
