#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/report/console.h"
#include "cli/run/stop_signal.h"
#include "support/config_fixture.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace vigilog::testing {

// vigilog-scan's entry runner in this process: entry 1 an Orchestrator log with its result file, a
// clock fixed at 2026-12-22 10:00:00 and a console nobody reads.
class InProcessEntryTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string cfg = dir.file("Setup.cfg");
    std::string log = dir.file("orch.log");
    std::string result = dir.file("result.txt");
    std::FILE* devNull = std::fopen("/dev/null", "w");
    cli::Console console{devNull, false};
    cli::StopSignal stop;
    FakeClock clock;

    void SetUp() override {
        clock.set(2026, 12, 22, 10, 0, 0);
        ConfigValues values;
        values.entries[1] = {log, "Orch", result, "SRV"};
        writeFile(cfg, canonicalConfig(values));
    }
    void TearDown() override { std::fclose(devNull); }
};

}  // namespace vigilog::testing
