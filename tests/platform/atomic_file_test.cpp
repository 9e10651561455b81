/*
 * Checks that a save replaces a file whole or leaves it alone, and what it does with links, modes,
 * leftovers and failures. The tests work on real files in the fixture's temporary folder, and
 * afterwards look at contents, modes and the names left there. A save writes a temporary beside
 * its target, named with the target, ".saving-", a process id and a suffix, and then puts it in
 * the target's place. Several tests plant files or links under such names, through a probe called
 * during the save or before it starts. The umask is shared by the whole process, so tests that
 * change it put it back.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/failure.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
    // Declared before target, whose initializer calls dir.file().
    TempDir dir;
    std::string target = dir.file("state.txt");
    // A probe may hold references to a test's locals, so it is cleared here, before a later test
    // can save through it.
    ~AtomicFileTest() override { setAtomicWriteProbe({}); }
};

// A pid that no process has now: a child that has been reaped.
pid_t deadPid() {
    const pid_t child = ::fork();
    // _exit skips the exit handlers and the flushing of output buffers copied from the parent,
    // which could otherwise print test output twice.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // The id is free only after waitpid: until then the ended child remains as a zombie and its id
    // still counts as in use. Each call forks anew.
    return child;
}

TEST_F(AtomicFileTest, LinkPlantedAtTheTemporaryNameIsNeverWrittenThrough) {
    const std::string victim = dir.file("victim.txt");
    writeFile(victim, "precious");
    writeFile(target, "old");
    int planted = 0;
    // Whoever can write the folder plants a link under the very name the save is about to use.
    setAtomicWriteProbe([&](std::string_view stage, const std::string& temporary) {
        // The first three attempts find their name taken and the fourth is left in peace.
        // create_symlink throws on a name that exists, so a retry has to come with a free one.
        if (stage == "create" && planted < 3) {
            fs::create_symlink(victim, temporary);
            ++planted;
        }
    });
    writeFileAtomically(target, "new");
    // Without this count the test would also pass if the probe were not called and no link ever
    // stood in the way.
    EXPECT_EQ(planted, 3);
    EXPECT_EQ(readFile(victim), "precious");
    EXPECT_EQ(readFile(target), "new");
}

TEST_F(AtomicFileTest, OnlyARegularFileOrNothingIsReplaced) {
    const std::string victim = dir.file("victim.txt");
    writeFile(victim, "precious");
    fs::create_symlink(victim, dir.file("link"));
    // fs::exists() follows links and reports false for this one, so a plain existence check would
    // take the path for free.
    fs::create_symlink(dir.file("nowhere"), dir.file("dangling"));
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    fs::create_directory(dir.file("folder"));
    const struct {
        const char* name;
        const char* stands;
    } cases[] = {
        {"link", "a symbolic link"}, {"dangling", "a symbolic link"}, {"fifo", "a FIFO"}, {"folder", "a folder"}};
    for (const auto& c : cases) {
        // Both forms of the call, with and without a mode, have to refuse.
        for (const bool withMode : {false, true}) {
            try {
                if (withMode) {
                    writeFileAtomically(dir.file(c.name), "new", 0644);
                } else {
                    writeFileAtomically(dir.file(c.name), "new");
                }
                // ADD_FAILURE, unlike FAIL, lets the remaining cases run.
                ADD_FAILURE() << c.name << " was replaced";
            } catch (const Failure& f) {
                EXPECT_EQ(f.kind(), FailureKind::InvalidValue) << c.name;
                EXPECT_EQ(f.description(),
                          std::string(c.stands) + " stands there, and only a regular file is replaced");
            }
        }
    }
    EXPECT_TRUE(fs::is_symlink(dir.file("link")));
    EXPECT_TRUE(fs::is_symlink(dir.file("dangling")));
    EXPECT_FALSE(fs::exists(dir.file("nowhere"))) << "nothing was created through the dangling link";
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo")));
    EXPECT_EQ(readFile(victim), "precious");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"dangling", "fifo", "folder", "link", "victim.txt"}))
        << "no temporary is left";

    // Links among the folders lead where they lead; the file at the end is replaced as usual.
    fs::create_directory(dir.file("real"));
    fs::create_directory_symlink(dir.file("real"), dir.file("via"));
    // The link here is a folder on the way, not the last part of the path, so the default rule
    // against links does not apply.
    writeFileAtomically(dir.file("via/state.txt"), "through", 0600);
    EXPECT_EQ(readFile(dir.file("real/state.txt")), "through");
    // Asked to, a link at the path is followed to its file, which is then held to the same rule.
    writeFileAtomically(dir.file("link"), "followed", LinkAtPath::FollowToItsFile);
    EXPECT_EQ(readFile(victim), "followed");
    fs::create_symlink(dir.file("fifo"), dir.file("to-fifo"));
    EXPECT_THROW(writeFileAtomically(dir.file("to-fifo"), "x", LinkAtPath::FollowToItsFile), Failure);
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo")));
}

TEST_F(AtomicFileTest, NewFileGetsTheUsualModeAndAnOldOneKeepsItsOwn) {
    const mode_t mask = ::umask(022);
    writeFileAtomically(target, "a");
    // 0666 less the umask 022 gives 0644. The 0640 set next differs from it, so a kept mode cannot
    // be confused with a fresh one.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, static_cast<fs::perms>(0644));
    ::chmod(target.c_str(), 0640);
    writeFileAtomically(target, "b");
    ::umask(mask);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, static_cast<fs::perms>(0640));
    EXPECT_EQ(readFile(target), "b");
}

TEST_F(AtomicFileTest, AGivenModeHoldsForANewFileAndReplacesAnOldOnesMode) {
    const mode_t mask = ::umask(077);  // the given mode is not cut down by the umask
    writeFileAtomically(target, "a", 0644);
    // Under umask 077 a file merely created with 0644 would end up as 0600, so this fails unless
    // the mode is set regardless of the umask.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, static_cast<fs::perms>(0644));
    ::chmod(target.c_str(), 0666);
    writeFileAtomically(target, "b", 0600);
    ::umask(mask);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, static_cast<fs::perms>(0600));
    EXPECT_EQ(readFile(target), "b");
}

TEST_F(AtomicFileTest, ANewFileIsCreatedWithItsFoldersAndNeverOverAnExistingOne) {
    const std::string deep = dir.file("a/b/new.cfg");
    // With 022, folders asked for as 0777 come out as 0755, while the file's 0640 loses nothing.
    const mode_t mask = ::umask(022);
    createNewFile(deep, "fresh", 0640);
    ::umask(mask);
    EXPECT_EQ(readFile(deep), "fresh");
    // Folders as mkdir -p makes them: another user must be able to reach the file.
    for (const char* folder : {"a", "a/b"})
        EXPECT_EQ(fs::status(dir.file(folder)).permissions() & fs::perms::all, static_cast<fs::perms>(0755)) << folder;
    // This test does not create target, so the link dangles, yet it must count as existing just as
    // the real file does.
    fs::create_symlink(target, dir.file("link.cfg"));
    for (const std::string& existing : {deep, dir.file("link.cfg")}) {
        try {
            createNewFile(existing, "again", 0640);
            ADD_FAILURE() << existing << " was written over";
        } catch (const Failure& f) {
            EXPECT_EQ(f.error(), EEXIST) << existing;
        }
    }
    EXPECT_EQ(readFile(deep), "fresh");
    EXPECT_FALSE(fs::exists(target)) << "nothing was created through the link";
}

TEST_F(AtomicFileTest, TemporariesOfDeadSavesAreRemovedAndOthersLeftAlone) {
    const std::string base = "state.txt.saving-";
    const std::string dead = base + std::to_string(deadPid()) + "-abc";
    // Our own process is certainly running, so this name must be taken for a save still under way.
    const std::string live = base + std::to_string(::getpid()) + "-def";  // a save in progress
    const std::string otherTarget = "other.txt.saving-" + std::to_string(deadPid()) + "-abc";
    const std::string deadLink = base + std::to_string(deadPid()) + "-lnk";
    for (const auto& name : {dead, live, otherTarget}) {
        writeFile(dir.file(name), "partial");
        // Stamped by the clock the save reads, which need not be the kernel's (a test run under a faked date).
        fs::last_write_time(dir.file(name), fs::file_time_type::clock::now());
    }
    // The name alone would mark this as a leftover; only its being a link spares it. It dangles,
    // so the check below uses is_symlink, as exists() would report false even with the link in
    // place.
    fs::create_symlink(dir.file("nowhere"), dir.file(deadLink));

    // The save itself clears the leftovers; no separate cleanup is called.
    writeFileAtomically(target, "whole");
    EXPECT_FALSE(fs::exists(dir.file(dead)));
    EXPECT_TRUE(fs::exists(dir.file(live)));
    EXPECT_TRUE(fs::exists(dir.file(otherTarget)));
    EXPECT_TRUE(fs::is_symlink(dir.file(deadLink))) << "only plain files are ours to remove";
    EXPECT_EQ(readFile(target), "whole");
}

// The id must be digits only and the suffix must not be empty. Twenty nines exceed even a 64-bit
// integer, so that name is rejected, not wrapped to some other id.
TEST_F(AtomicFileTest, TemporaryNamesAreRecognisedExactly) {
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        {"state.txt.saving-12-ab", true},        {"state.txt.saving-12-", false},
        {"state.txt.saving--ab", false},         {"state.txt.saving-1x-ab", false},
        {"state.txt.saving-12", false},          {"other.saving-12-ab", false},
        {"state.txt.saved-12-ab", false},        {"state.txt", false},
        {"state.txt.saving-123456789-ab", true}, {"state.txt.saving-99999999999999999999-ab", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAtomicTemporaryOf(c.name, "state.txt"), c.ours) << c.name;
}

TEST_F(AtomicFileTest, MissingFolderFailsWithTheSystemsError) {
    try {
        writeFileAtomically(dir.file("no/such/file"), "x");
        FAIL() << "the write reported success";
    } catch (const Failure& f) {
        EXPECT_EQ(f.error(), ENOENT);
    }
    // Unlike createNewFile, which makes the folders it needs, a save must not leave any behind.
    EXPECT_FALSE(fs::exists(dir.file("no")));
}

TEST_F(AtomicFileTest, APreparedVersionReplacesTheFileOnlyOnceCommitted) {
    writeFile(target, "old");
    {
        // Goes out of scope without commit(), which must discard the new version and its
        // temporary.
        PreparedFile dropped(target, "dropped", 0600);
        EXPECT_EQ(readFile(target), "old");
        EXPECT_EQ(namesIn(dir.path()).size(), 2u) << "the new version waits beside the file";
    }
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"state.txt"})) << "a dropped version leaves nothing";
    EXPECT_EQ(readFile(target), "old");
    PreparedFile kept(target, "new", 0600);
    kept.commit();
    EXPECT_EQ(readFile(target), "new");
    // kept is still alive here, so it is commit() and not the destructor that must have left no
    // temporary.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"state.txt"}));
}

}  // namespace
}  // namespace vigilog::testing
