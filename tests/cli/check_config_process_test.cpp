// vigilog-scan --check-config as a monitoring host's automation runs it: every problem as FILE:LINE on
// standard output, 0 when there is none, 3 otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli/scan_process.h"
#include "support/config_fixture.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

class CheckConfigTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string cfg = dir.file("Setup.cfg");
    std::string folder = dir.file("Setup.d");
    void SetUp() override { writeFile(cfg, canonicalConfig(sampleConfigValues())); }
    // May be called several times in a test: from the second call on mkdir fails because the
    // folder is already there, which does no harm as its result is not looked at.
    void drop(const std::string& name, const std::string& text) {
        ::mkdir(folder.c_str(), 0755);
        writeFile(folder + "/" + name, text);
    }
    ProcessResult check() { return runScan({"--config", cfg, "--check-config"}); }
};

TEST_F(CheckConfigTest, AConfigurationWithoutProblemsExitsWithZeroAndPrintsNothing) {
    auto r = check();
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    drop("10-web.toml",
         "[entry.1]\nignore = [\"harmless\"]\n[log.web]\npath = \"/var/log/web.log\"\ntype = \"Text\"\n");
    r = check();
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(CheckConfigTest, EveryProblemOfEveryFileIsPrintedAsFileLineAndTheStatusIsUnknown) {
    ConfigValues values = sampleConfigValues();
    values.entries[4].type = "Apache";
    writeFile(cfg, canonicalConfig(values));
    // Dropped as 20, 10, 30 but expected as 10, 20, 30: problems come in the order of the file
    // names, so it is 20-b.toml that repeats the log name and 10-a.toml that holds the first.
    drop("20-b.toml", "[log.web]\npath = \"/b\"\ntype = \"Text\"\n");
    // The pattern stands on the fifth line of this text, after three lines of [log.web] and the
    // [entry.1] header, hence 10-a.toml:5 below.
    drop("10-a.toml", "[log.web]\npath = \"/a\"\ntype = \"Text\"\n[entry.1]\nerrors = [\"(\"]\n");
    drop("30-c.toml", "[entry.2]\nwarning = 5\n\nbad toml\n");
    const auto r = check();
    EXPECT_EQ(r.exitStatus, 3);
    const std::string d = folder + "/";
    const std::vector<std::string> lines = {
        cfg + ":24: entry 4: log type \"Apache\" is not one of Orch, Repl, SqlSvr, BdwSvr",
        d + "10-a.toml:5: errors: pattern \"(\": missing ): (",
        d + "20-b.toml:1: log name \"web\" is given again; first at " + d + "10-a.toml:1",
    };
    std::string expected;
    for (const auto& line : lines) expected += line + "\n";
    // This must stop the test on failure, since substr below throws when the output is shorter
    // than the expected text.
    ASSERT_TRUE(r.out.starts_with(expected)) << r.out;
    // The last line is toml++'s, at its place.
    EXPECT_TRUE(r.out.substr(expected.size()).starts_with(d + "30-c.toml:4: ")) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
}

TEST_F(CheckConfigTest, AConfigurationThatCannotBeReadIsAProblemAndItsDropInsAreStillChecked) {
    ASSERT_EQ(::unlink(cfg.c_str()), 0);
    drop("a.toml", "[log.x]\npath = \"rel\"\ntype = \"Text\"\n");
    const auto r = check();
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_TRUE(r.out.starts_with(cfg + ": ")) << r.out;
    EXPECT_NE(r.out.find("\n" + folder + "/a.toml:2: path \"rel\" is a relative path; give it from /\n"),
              std::string::npos)
        << r.out;
}

// The example the install ships is a drop-in this version reads without a problem, beside the example
// configuration it describes.
TEST_F(CheckConfigTest, TheShippedExampleHasNoProblem) {
    writeFile(cfg, readFile(VIGILOG_SOURCE_DIR "/examples/Setup.cfg"));
    drop("50-rules.toml", readFile(VIGILOG_SOURCE_DIR "/examples/drop-in-example.toml"));
    const auto r = check();
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(CheckConfigTest, GoesWithNoOtherCommand) {
    for (const char* other : {"--all", "--list", "--new-config"}) {
        const auto r = runScan({"--config", cfg, "--check-config", other});
        // A refused combination ends with the same status 3 as a configuration with problems, so
        // the text is compared as well.
        EXPECT_EQ(r.exitStatus, 3) << other;
        EXPECT_EQ(r.out, "VIGILOG UNKNOWN - --check-config goes with none of --entry, --all, --list and --new-config\n")
            << other;
    }
}

}  // namespace
}  // namespace vigilog::testing
