/*
 * Tries out file locks, private folders and the reading of a file's prefix and identity on real
 * files in a temporary folder. Locks are held by scope: the constructor waits up to the given time
 * and throws on failure, and leaving the scope releases.
 */
#include "platform/file_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/failure.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class FileProbeTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(FileProbeTest, ASecondLockOnTheSameFileWaitsAndThenFails) {
    const std::string path = dir.file("entry-1.lock");
    {
        // Both locks are taken in one process, so they must exclude each other even there, not
        // just between processes.
        FileLock first(path, 0ms);
        const auto started = std::chrono::steady_clock::now();
        try {
            FileLock second(path, 200ms);
            ADD_FAILURE() << "the second lock was granted";
        } catch (const Failure& f) {
            EXPECT_EQ(f.error(), EWOULDBLOCK);
        }
        EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    }
    // Released with the first; the lock file stays, the same inode for every process.
    const auto inode = fs::status(path).type();
    EXPECT_EQ(inode, fs::file_type::regular);
    // A wait of zero is enough, because the end of the block above has already released the lock.
    EXPECT_NO_THROW(FileLock again(path, 0ms));
}

TEST_F(FileProbeTest, ALockIsNotTakenThroughAPlantedLink) {
    const std::string victim = dir.file("victim");
    writeFile(victim, "precious");
    fs::create_symlink(victim, dir.file("entry-1.lock"));
    // The link leads to an ordinary file that could be locked, so it is the link itself that is
    // refused.
    EXPECT_THROW(FileLock(dir.file("entry-1.lock"), 0ms), Failure);
}

TEST_F(FileProbeTest, PrivateFoldersAreCreatedWithTheirParentsAndModeSevenHundred) {
    const std::string nested = dir.file("a/b/state");
    ensurePrivateFolder(nested);
    EXPECT_EQ(fs::status(nested).permissions() & fs::perms::all, fs::perms::owner_all);
    // A folder that is already there is accepted, so callers may repeat the call; a plain file of
    // that name is not.
    EXPECT_NO_THROW(ensurePrivateFolder(nested));
    writeFile(dir.file("plain"), "");
    EXPECT_THROW(ensurePrivateFolder(dir.file("plain")), Failure);
}

TEST_F(FileProbeTest, PrefixAndIdentityDescribeTheFileAsItIsNow) {
    const std::string path = dir.file("log");
    writeFile(path, "0123456789");
    EXPECT_EQ(readPrefix(path, 4), "0123");
    // Asking for more than the file holds gives what there is, while a missing file gives an empty
    // optional, not an empty string.
    EXPECT_EQ(readPrefix(path, 100), "0123456789");
    EXPECT_FALSE(readPrefix(dir.file("missing"), 4));
    const auto id = snapshotOf(path);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size, 10u);
    EXPECT_TRUE(id->regular);
    fs::rename(path, dir.file("log.1"));
    const auto moved = snapshotOf(dir.file("log.1"));
    ASSERT_TRUE(moved);
    // A rename within a file system keeps the inode, so a log that was moved aside can be
    // recognised under its new name.
    EXPECT_EQ(moved->inode, id->inode);
}

}  // namespace
}  // namespace vigilog::testing
