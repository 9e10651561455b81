/*
 * Runs vigilog-scan repeatedly over one log, rotates the log between the runs, and checks how many
 * lines and errors the next run reports. The state folder carries the position from run to run, so
 * the order of writes, rotations and runs is what decides the expected figures. A first run stores
 * a position; the test then appends, renames, truncates or compresses, and a later run has to find
 * what is still unread, be it in the log or in the file the log became.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "scan_fixture.h"

namespace vigilog::testing {
namespace {

namespace fs = std::filesystem;

// Entry 1 follows orch.log through its rotations with a state folder; every run at kAt.
class RotationProcessTest : public ScanFixture {
protected:
    std::string stateDir = dir.file("state");
    std::string log = dir.file("orch.log");

    void SetUp() override {
        setEntry(1, "Orch", "orch.log", "orch.txt", "ORCH-01");
        writeConfig();
    }
    // Each call moves the stored position on, also when it stands inside an EXPECT, so calls
    // cannot be added, dropped or reordered without changing the figures after them.
    ProcessResult run() { return scan({"--entry", "1", "--at", kAt, "--state-dir", stateDir}); }
    // Adds to the file in place, so a renamed log stays the same file, as it does for a writer
    // that still holds it open.
    void append(const std::string& path, const std::vector<std::string>& lines) {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        for (const auto& l : lines) out << l << "\r\n";
    }
    // Runs inside the test's folder, so the commands can use bare names and globs. The ASSERT
    // leaves this helper alone; the calling test goes on after a failed command.
    void shell(const std::string& command) {
        ASSERT_EQ(std::system(("cd '" + dir.path() + "' && " + command).c_str()), 0) << command;
    }
};

// Too few bytes read to tell one file from another on content: the generation is known by identity.
TEST_F(RotationProcessTest, AShortStoredLogIsFollowedIntoTheGenerationMadeOfIt) {
    const std::vector<std::string> errors = {orchLine("Failed to one"), orchLine("Could not two"),
                                             orchLine("Cannot process three")};
    // `before` runs ahead of the first scan, `stored` is what that scan reads, and `rotate` runs
    // once the three errors are appended; the command `true` changes nothing. In the case of two
    // generations the errors end up in orch.log.2.gz and the line x in orch.log.1.gz, hence 3 + 1
    // = 4 lines.
    const struct {
        std::string name, before, stored, rotate;
        long lines;  // read by the run after the rotation
    } cases[] = {
        {"copytruncate", "true", "", "cp orch.log orch.log.1 && : > orch.log", 3},
        {"copytruncate, a short first line", "true", orchLine(" up") + "\r\n", "cp orch.log orch.log.1 && : > orch.log",
         3},
        {"copytruncate and gzip", "true", "", "cp orch.log orch.log.1 && : > orch.log && gzip -n orch.log.1", 3},
        {"rename and gzip", "true", "", "mv orch.log orch.log.1 && : > orch.log && gzip -n orch.log.1", 3},
        {"rename to a date and gzip beside an older one", "printf 'old\\r\\n' > orch.log-20261221",
         orchLine(" up") + "\r\n", "mv orch.log orch.log-20261222 && : > orch.log && gzip -n orch.log-20261222", 3},
        {"the older of two generations", "true", "",
         "mv orch.log orch.log.1 && gzip -n orch.log.1 && printf 'x\\r\\n' > orch.log && "
         "mv orch.log.1.gz orch.log.2.gz && mv orch.log orch.log.1 && gzip -n orch.log.1 && : > orch.log",
         4},
        // A generation that was there before the stored pass holds none of its lines.
        {"no rotation beside an older generation", "printf 'old\\r\\n' | gzip -n > orch.log.1.gz", "", "true", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A position left by the case before would make the first run below a continuation. The
        // scan creates the folder again itself.
        fs::remove_all(stateDir);
        shell("rm -f orch.log*");
        shell(c.before);
        writeFile(log, c.stored);
        ASSERT_EQ(run().exitStatus, 0);
        // Written after the position was stored and before the rotation, so these lines are unread
        // when the log changes its name or is emptied.
        append(log, errors);
        shell(c.rotate);
        const auto r = run();
        EXPECT_EQ(figure(r, "errors"), 3) << r.out << r.err;
        EXPECT_EQ(figure(r, "lines"), c.lines) << r.out;
        EXPECT_EQ(r.err, "");
        append(log, {orchLine(" later")});
        // Just the new line: what was read from the older generation is not read a second time.
        EXPECT_EQ(figure(run(), "lines"), 1);
    }
}

// The renamed file is followed for as long as each run finds something new in it; the first run
// that finds nothing ends that, and later writes to it go unread.
TEST_F(RotationProcessTest, WritesIntoTheRenamedLogAreReadUntilARunFindsItUnchanged) {
    const std::string renamed = dir.file("orch.log.1");
    writeLog("orch.log", {orchLine(" one"), orchLine(" two")});
    ASSERT_EQ(run().exitStatus, 0);
    fs::rename(log, renamed);
    writeLog("orch.log", {});
    EXPECT_EQ(figure(run(), "lines"), 0);

    // Its writer has not opened the log again yet: each run reads what it added.
    append(renamed, {orchLine("Failed to write late")});
    const auto late = run();
    EXPECT_EQ(figure(late, "errors"), 1) << late.out << late.err;
    EXPECT_EQ(figure(late, "lines"), 1);
    append(renamed, {orchLine("Could not write later"), orchLine(" four")});
    append(log, {orchLine(" new")});
    const auto later = run();
    EXPECT_EQ(figure(later, "errors"), 1) << later.out << later.err;
    EXPECT_EQ(figure(later, "lines"), 3);
    // Numbered on from where that file was left; the log after it.
    EXPECT_TRUE(contains(readFile(dir.file("orch.txt")), " 4 " + orchLine("Could not write later")))
        << readFile(dir.file("orch.txt"));

    // Found unchanged once, it is followed no further.
    EXPECT_EQ(figure(run(), "lines"), 0);
    append(renamed, {orchLine("Failed to after the reopen")});
    EXPECT_EQ(figure(run(), "lines"), 0);
}

TEST_F(RotationProcessTest, ALineBegunBeforeTheRenameIsJudgedWholeOnceItsWriterFinishesIt) {
    const std::string renamed = dir.file("orch.log.1");
    // The second line has no line end yet and breaks off inside the word that would make it an
    // error.
    writeFile(log, orchLine(" one") + "\r\n" + orchLine("Fai"));
    ASSERT_EQ(run().exitStatus, 0);
    fs::rename(log, renamed);
    writeLog("orch.log", {});
    EXPECT_EQ(figure(run(), "lines"), 0);
    // Bare text without a date of its own, since it completes "Fai" to "Failed to finish" on the
    // line already begun.
    append(renamed, {"led to finish"});
    const auto r = run();
    EXPECT_EQ(figure(r, "errors"), 1) << r.out << r.err;
    EXPECT_EQ(figure(r, "lines"), 0) << r.out;  // counted when it was read without its end
    EXPECT_EQ(figure(run(), "errors"), 0);
}

TEST_F(RotationProcessTest, ARenamedLogCompressedOrGoneIsFollowedNoFurther) {
    const std::string renamed = dir.file("orch.log.1");
    for (const char* end : {"gzip -n orch.log.1", "rm orch.log.1"}) {
        SCOPED_TRACE(end);
        fs::remove_all(stateDir);
        shell("rm -f orch.log*");
        writeLog("orch.log", {orchLine(" one")});
        ASSERT_EQ(run().exitStatus, 0);
        fs::rename(log, renamed);
        writeLog("orch.log", {orchLine(" two")});
        EXPECT_EQ(figure(run(), "lines"), 1);
        // This line is still unread when the file is compressed or removed, and the run below
        // expects 0 lines and no message about it.
        append(renamed, {orchLine(" three")});
        shell(end);
        const auto r = run();
        EXPECT_EQ(figure(r, "lines"), 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(RotationProcessTest, AStateFileWithoutARenamedLogGoesOnFromItsPosition) {
    writeLog("orch.log", {orchLine(" one"), orchLine(" two")});
    ASSERT_EQ(run().exitStatus, 0);
    fs::rename(log, dir.file("orch.log.1"));
    writeLog("orch.log", {orchLine(" three")});
    EXPECT_EQ(figure(run(), "lines"), 1);
    // As earlier versions write it: the position in the log, nothing of the file it was renamed to.
    const std::string text = readFile(stateDir + "/entry-1.state");
    std::string earlier;
    // Copies the state file line by line, line break included, leaving out the lines that start
    // with "renamed-". It relies on the last line ending in a line break too.
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at) + 1;
        if (text.compare(at, 8, "renamed-") != 0) earlier += text.substr(at, end - at);
        at = end;
    }
    writeFile(stateDir + "/entry-1.state", earlier);
    append(log, {orchLine("Failed to four")});
    const auto r = run();
    // The appended line alone: the position in the log itself still holds without the dropped
    // lines.
    EXPECT_EQ(figure(r, "lines"), 1) << r.out << r.err;
    EXPECT_EQ(figure(r, "errors"), 1);
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace vigilog::testing
