/*
 * Checks when providePrivateRuntimeDir makes a folder, what it is like and when it goes. The
 * fixture points TMPDIR at its own folder, so whatever is made appears there and an empty folder
 * proves that nothing was made or left.
 */
#include "platform/runtime_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

namespace fs = std::filesystem;

// Each test puts the variables back as it found them: later tests in this process may read them.
class RuntimeDirTest : public ::testing::Test {
protected:
    RuntimeDirTest() {
        for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"})
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
        // Comes after the loop, which has to save the caller's value first.
        setenv("TMPDIR", tmp.path().c_str(), 1);
    }
    ~RuntimeDirTest() override {
        // Both are removed first, because a variable that was unset at the start has no entry in
        // saved_.
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("TMPDIR");
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }
    static bool isEmpty(const std::string& dir) { return fs::is_empty(dir); }

    TempDir tmp;

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(RuntimeDirTest, UnsetOrEmptyGetsAPrivateFolderOfItsOwn) {
    // The cast gives both elements one type; the list type could not be deduced from nullptr and a
    // literal.
    for (const char* before : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(before == nullptr ? "unset" : "empty");
        if (before == nullptr)
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", before, 1);
        ASSERT_TRUE(providePrivateRuntimeDir());
        const char* dir = std::getenv("XDG_RUNTIME_DIR");
        ASSERT_NE(dir, nullptr);
        EXPECT_EQ(fs::path(dir).parent_path(), fs::path(tmp.path()));
        struct stat st {};
        ASSERT_EQ(stat(dir, &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
    }
}

TEST_F(RuntimeDirTest, AFolderAlreadyNamedIsKeptAndNothingIsMade) {
    setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_TRUE(providePrivateRuntimeDir());
    EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), "/run/user/4242");
    EXPECT_TRUE(isEmpty(tmp.path()));
}

TEST_F(RuntimeDirTest, TheFolderGoesWithWhatIsInItWhenTheProcessExits) {
    // The block runs in a child process, so its exit clean-up happens there and the parent can
    // look afterwards. std::exit does not destroy the fixture, so tmp is still there to check.
    // Code 10 marks a folder that could not be made.
    EXPECT_EXIT(
        {
            unsetenv("XDG_RUNTIME_DIR");
            if (!providePrivateRuntimeDir()) std::exit(10);
            writeFile(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/socket-stand-in", "x");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(isEmpty(tmp.path()));
}

TEST_F(RuntimeDirTest, NoFolderCanBeMadeLeavesTheVariableUnset) {
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", (tmp.path() + "/missing").c_str(), 1);
    EXPECT_FALSE(providePrivateRuntimeDir());
    EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr);
}

}  // namespace
}  // namespace vigilog::testing
