/*
 * Runs the scan of one entry inside the test process, so that reads, writes and the clock can be
 * made to fail at a chosen point. SetUp writes a real log and configuration; a test then arranges
 * a fault in `env` or `clock` and calls scan(), which hands both to the entry runner. The
 * outcome's status and text, or the bytes left in the result file, show how the failure was
 * handled.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/options/options.h"
#include "cli/report/console.h"
#include "cli/run/entry_runner.h"
#include "cli/run/stop_signal.h"
#include "support/config_fixture.h"
#include "support/fault_env.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

// vigilog-scan's entry runner in this process, its files failing where the disk is made to fail.
class ScanFailuresTest : public ::testing::Test {
protected:
    // The members below are initialised in this order and depend on it: the paths need `dir`, and
    // `console` needs `devNull`.
    TempDir dir;
    std::string cfg = dir.file("Setup.cfg");
    std::string log = dir.file("orch.log");
    std::string result = dir.file("result.txt");
    std::FILE* devNull = std::fopen("/dev/null", "w");
    cli::Console console{devNull, false};
    cli::StopSignal stop;
    FakeClock clock;
    FaultEnv env;
    // The third line has its text directly after the time and is the one error; the failing read
    // starts at it.
    const std::vector<std::string> lines = {"12/22/2026 09:00:00 Queue ok 1.", "12/22/2026 09:00:01 Queue ok 2.",
                                            "12/22/2026 09:00:02Failed to reach queue 3.",
                                            "12/22/2026 09:00:03 Queue ok 4."};

    void SetUp() override {
        clock.set(2026, 12, 22, 10, 0, 0);
        std::string text;
        for (const auto& l : lines) text += l + "\r\n";
        writeFile(log, text);
        ConfigValues values;
        values.entries[1] = {log, "Orch", result, "SRV"};
        writeFile(cfg, canonicalConfig(values));
    }
    void TearDown() override { std::fclose(devNull); }

    cli::EntryOutcome scan() {
        cli::ScanOptions options;
        options.configFile = cfg;
        options.allDays = true;
        const auto entries = cli::readEntries(cfg);
        return cli::scanEntry(
            {options, entries, clock, stop, console, cli::jobsWanted(options), nullptr, nullptr, nullptr, &env}, 1);
    }
};

TEST_F(ScanFailuresTest, AFailedFileEndsTheEntryAsUnknownWithTheSystemsTextAndName) {
    const struct {
        const char* what;
        std::function<void()> arrange;
        // The whole message, compared exactly, with the path, the system's text and the name of
        // the error code.
        std::string text;
    } cases[] = {
        {"the read of line 3 fails", [&] { env.failReadsFrom(log, lines[0].size() + lines[1].size() + 4, EIO); },
         "cannot read the log " + log + ": Input/output error (EIO)"},
        {"the write of the result file fails", [&] { env.failWrite(result, 1, ENOSPC, INT_MAX); },
         "cannot write the result file " + result + ": No space left on device (ENOSPC)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the fault of the previous case, which would otherwise still be in force for this
        // one.
        env.heal();
        c.arrange();
        const cli::EntryOutcome out = scan();
        EXPECT_EQ(out.status, cli::Status::Unknown);
        EXPECT_EQ(out.text, c.text);
    }
}

TEST_F(ScanFailuresTest, AClockThatCannotBeReadAtStartUpEndsTheEntryAsUnknown) {
    clock.failReadings = true;
    // Declared outside the assertion so that the outcome can be examined after it.
    cli::EntryOutcome out;
    ASSERT_NO_THROW(out = scan());
    EXPECT_EQ(out.status, cli::Status::Unknown);
    EXPECT_NE(out.text.find("clock"), std::string::npos) << out.text;
    EXPECT_FALSE(std::filesystem::exists(result)) << "nothing was scanned";
}

TEST_F(ScanFailuresTest, AResultFileRefusingAWritePartwayKeepsTheWholeLinesBeforeIt) {
    // The pass's lines go out in one write, which puts two lines and a part of the third.
    const std::string header =
        "------------------------------=======SCANNING STARTED  12/22/2026 10:00:00 "
        "AM=======------------------------------";
    // The last argument is how many bytes still get through: the header and its line end, the 22
    // characters of the date-time and its line end, then 4 bytes of the third line.
    env.failWrite(result, 1, ENOSPC, INT_MAX, header.size() + 2 + std::string("12/22/2026 10:00:00 AM").size() + 2 + 4);
    scan();
    const auto written = crLfLines(readFile(result));
    // Those 4 bytes must be gone again: the file ends after its second whole line.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1], "12/22/2026 10:00:00 AM");
}

}  // namespace
}  // namespace vigilog::testing
