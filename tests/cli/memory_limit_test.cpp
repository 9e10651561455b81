// vigilog-scan under a tight limit on its address space (ulimit -v): a thread or a buffer that cannot be
// had leaves the run to go on without it, never to fail where the scan line by line completes.
#include <regex>
#include <string>
#include <vector>

#include "scan_fixture.h"

namespace vigilog::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizer = true;
#elif defined(__has_feature)
constexpr bool kSanitizer = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitizer = false;
#endif

class MemoryLimitTest : public ScanFixture {
protected:
    void SetUp() override {
        if (kSanitizer) GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
    }
    // vigilog-scan with at most `mib` MiB of address space.
    ProcessResult limited(int mib, std::vector<std::string> args) {
        std::vector<std::string> a = {"-c",
                                      "ulimit -v " + std::to_string(mib * 1024) + " && exec \"$0\" \"$@\"",
                                      VIGILOG_SCAN_PATH,
                                      "--config",
                                      cfg,
                                      "--at",
                                      kAt};
        a.insert(a.end(), args.begin(), args.end());
        return runProgram("/bin/sh", a);
    }
};

// The status line without the time the pass took.
std::string withoutSeconds(const std::string& line) {
    return std::regex_replace(line, std::regex(" seconds=[^ ]*"), "");
}

TEST_F(MemoryLimitTest, WhereTheScanLineByLineCompletesASplitScanCompletesAlike) {
    // 40 MB in pieces of 4 KiB: the plan of the pieces alone takes about a megabyte.
    std::string text;
    for (int i = 0; text.size() < 40'000'000; ++i)
        text += orchLine(i % 5000 == 0 ? "Failed to connect " + std::to_string(i)
                                       : " all is well, line " + std::to_string(i)) +
                "\r\n";
    writeFile(dir.file("orch.log"), text);
    text.clear();
    setEntry(1, "Orch", "orch.log", "orch.txt", "ORCH-01");
    writeConfig();

    // From the tightest limit a scan line by line gets through, up: the split's threads, buffers and plan
    // need more than it does there.
    int lowest = 8;
    while (lowest < 256 && limited(lowest, {"--entry", "1", "--jobs", "1"}).exitStatus != 1) ++lowest;
    ASSERT_LT(lowest, 256) << "no limit lets the scan line by line complete";
    for (int mib = lowest; mib < lowest + 12; ++mib) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        const auto one = limited(mib, {"--entry", "1", "--jobs", "1"});
        const auto split = limited(mib, {"--entry", "1", "--jobs", "4", "--split-size", "4096"});
        if (one.exitStatus != 1) continue;  // at the edge, a run may miss by a page
        EXPECT_EQ(split.exitStatus, 1) << split.out << split.err;
        EXPECT_EQ(withoutSeconds(split.firstLine()), withoutSeconds(one.firstLine()));
    }
}

TEST_F(MemoryLimitTest, WhereOneEntryCompletesTwelveEntriesOnOneJobCompleteAsWell) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += orchLine(i % 500 == 0 ? "Failed to connect" : " all is well") + "\r\n";
    writeFile(dir.file("orch.log"), text);
    for (int n = 1; n <= 12; ++n)
        setEntry(n, "Orch", "orch.log", "r" + std::to_string(n) + ".txt", "SRV" + std::to_string(n));
    writeConfig();

    // A thread for each of the twelve would take more address space than the one pass needs.
    int lowest = 8;
    while (lowest < 256 && limited(lowest, {"--entry", "1", "--jobs", "1"}).exitStatus != 1) ++lowest;
    ASSERT_LT(lowest, 256) << "no limit lets one entry's scan complete";
    for (int mib = lowest + 1; mib < lowest + 40; mib += 3) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        const auto all = limited(mib, {"--all", "--jobs", "1"});
        EXPECT_EQ(all.exitStatus, 1) << all.err;
        EXPECT_TRUE(startsWith(all.firstLine(), "VIGILOG WARNING - 12 entries: 12 WARNING")) << all.out;
    }
}

}  // namespace
}  // namespace vigilog::testing
