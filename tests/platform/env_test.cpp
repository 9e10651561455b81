#include "platform/env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "platform/file_table.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

// Counts the descriptors open through it.
class CountingEnv final : public EnvWrapper {
public:
    CountingEnv() : EnvWrapper(Env::real()) {}
    int open(const std::string& path, int flags, mode_t mode) override {
        const int fd = EnvWrapper::open(path, flags, mode);
        std::lock_guard lock(mutex_);
        if (fd >= 0) open_.insert(fd);
        return fd;
    }
    int close(int fd) override {
        {
            std::lock_guard lock(mutex_);
            open_.erase(fd);
        }
        return EnvWrapper::close(fd);
    }
    size_t openCount() {
        std::lock_guard lock(mutex_);
        return open_.size();
    }

private:
    std::mutex mutex_;
    std::set<int> open_;
};

class EnvTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("log.txt");
};

// The threads that judge a log ahead of its pass hold it at offsets: the pass may close its number,
// and they still read the file it read, never a closed descriptor or another file given its number.
TEST_F(EnvTest, AFileReadAtOffsetsStaysOpenUntilItsLastReaderGoes) {
    writeFile(path, "one\r\ntwo\r\n");
    CountingEnv env;
    FileTable files;
    files.useEnv(env);
    files.openInput(1, path);
    std::optional<RandomAccessFile> alongside = files.input(1)->alongside();
    ASSERT_TRUE(alongside);
    files.close(1);
    EXPECT_EQ(env.openCount(), 1u);
    writeFile(dir.file("other.txt"), "other");
    files.openInput(1, dir.file("other.txt"));  // may be given the closed number
    EXPECT_EQ(alongside->bytesAt(5, 5), "two\r\n");
    files.close(1);
    alongside.reset();
    EXPECT_EQ(env.openCount(), 0u);
}

// A pass reads the very file its plan looked at, once, whatever its name means by the time it opens.
TEST_F(EnvTest, AHandedOverFileIsTheNextOpenOfItsPathAndOnlyThat) {
    writeFile(path, "looked at\r\n");
    HandOverEnv env(Env::real());
    auto held = Env::real().openSequential(path);
    ASSERT_TRUE(held);
    env.handOver(path, std::move(*held));
    std::remove(path.c_str());
    writeFile(path, "written since\r\n");
    writeFile(dir.file("other.txt"), "other\r\n");
    FileTable files;
    files.useEnv(env);
    std::string line;
    files.openInput(2, dir.file("other.txt"));
    files.readLine(2, line);
    EXPECT_EQ(line, "other") << "another path opens as it is";
    for (const char* expected : {"looked at", "written since"}) {
        files.openInput(1, path);
        files.readLine(1, line);
        EXPECT_EQ(line, expected);
        files.close(1);
    }
}

TEST_F(EnvTest, LooksThatFindNothingSayWhyAndFilesOpenAsTheSystemSays) {
    FileSnapshot facts;
    std::vector<std::string> names;
    EXPECT_EQ(Env::real().stat(dir.file("missing"), facts), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(Env::real().listFolder(dir.file("missing"), names), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(Env::real().openSequential(dir.file("missing")));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(Env::real().openSequential(path + std::string(1, '\0') + "x"));
    EXPECT_EQ(errno, EINVAL) << "a NUL byte must not stand for the path before it";
    writeFile(path, "x");
    ASSERT_EQ(Env::real().listFolder(dir.path(), names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"log.txt"});
}

}  // namespace
}  // namespace vigilog::testing
