#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/entry_record.h"
#include "core/scan_run.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

// An all-days Orchestrator line: the detector needs no time stamp then.
std::string orchLine(int n, bool error) {
    return "12/22/2026 09:00:00" + std::string(error ? "Failed to reach queue " : "Queue ok, all fine here ") +
           std::to_string(n) + ".\r\n";
}

// Gives every pass the same plan, and counts the passes that asked.
class FixedPlanner final : public PassPlanner {
public:
    PassPlan plan;
    int asked = 0;
    PassPlan planPass() override {
        ++asked;
        return plan;
    }
};

class PassPlannerTest : public ::testing::Test {
protected:
    TempDir dir;
    ScriptedHost host;
    std::string cfg = dir.file("Setup.cfg");
    std::string log = dir.file("server.log");
    std::string other = dir.file("other.log");
    std::string result = dir.file("result.txt");

    // One scanning run of entry 1 (the log `log`) without a window, its passes planned by `planner`;
    // the line numbers of the errors it found.
    std::vector<std::string> scan(PassPlanner& planner) {
        config::Entries entries;
        entries[1] = {log, "Orch", result, "SRV1"};
        host.fakeClock.set(2026, 12, 22, 10, 0, 0);
        ScannerState record = entryRecord(entries, cfg, 1, host.fakeClock);
        FileTable files;
        DialogPolicy policy(host);
        ScanRun run(record, files, host, host, host, policy, cfg, nullptr);
        ScanSettings settings;
        settings.allDays = true;
        settings.resultFile = result;
        run.useSettings(settings);
        run.planPassesWith(planner);
        const RunEnd end = run.start();
        EXPECT_FALSE(end.programEnded) << (end.failure ? end.failure->description() : "");
        std::vector<std::string> errors;
        for (const auto& e : host.events)
            if (e.rfind("error ", 0) == 0) errors.push_back(e);
        return errors;
    }
};

TEST_F(PassPlannerTest, ThePassReadsTheLogThePlanNamesFromWhereItSays) {
    writeFile(log, orchLine(1, true));
    const std::string head = orchLine(1, true) + orchLine(2, false);
    writeFile(other, head + orchLine(3, true) + orchLine(4, true));
    writeFile(result, "earlier\r\n");
    struct Case {
        const char* name;
        bool fromThirdLine;
        bool append;
        std::vector<std::string> errors;
    } cases[] = {
        {"the whole named log", false, false, {"error 1", "error 3", "error 4"}},
        {"from its third line, counted on", true, false, {"error 3", "error 4"}},
        {"appended to the result file", false, true, {"error 1", "error 3", "error 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.events.clear();
        writeFile(result, "earlier\r\n");
        FixedPlanner planner;
        planner.plan.log = other;
        if (c.fromThirdLine) {
            PassContext start;
            start.offset = head.size();
            start.lineCount = 2;
            planner.plan.start = start;
        }
        planner.plan.append = c.append;
        EXPECT_EQ(scan(planner), c.errors);
        EXPECT_EQ(planner.asked, 1);
        const std::string written = readFile(result);
        EXPECT_EQ(written.rfind("earlier\r\n", 0) == 0, c.append) << written;
        EXPECT_NE(written.find("queue 4."), std::string::npos) << written;
        EXPECT_EQ(written.find("queue 1.") != std::string::npos, !c.fromThirdLine) << written;
    }
}

// Without a plan of its own a pass reads the log in use from its start, and writes its result file anew.
TEST_F(PassPlannerTest, AnEmptyPlanReadsTheLogInUse) {
    writeFile(log, orchLine(1, false) + orchLine(2, true));
    writeFile(result, "earlier\r\n");
    FixedPlanner planner;
    EXPECT_EQ(scan(planner), std::vector<std::string>{"error 2"});
    EXPECT_NE(readFile(result).rfind("earlier", 0), 0u);
}

}  // namespace
}  // namespace vigilog::testing
