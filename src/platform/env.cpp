#include "platform/env.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vigilog {

namespace {

class PosixEnv final : public Env {
public:
    int open(const std::string& path, int flags, mode_t mode) override { return ::open(path.c_str(), flags, mode); }
    ssize_t read(int fd, char* buffer, size_t count) override { return ::read(fd, buffer, count); }
    ssize_t pread(int fd, char* buffer, size_t count, uint64_t offset) override {
        return ::pread(fd, buffer, count, static_cast<off_t>(offset));
    }
    ssize_t write(int fd, const char* bytes, size_t count) override { return ::write(fd, bytes, count); }
    off_t lseek(int fd, off_t offset, int whence) override { return ::lseek(fd, offset, whence); }
    int ftruncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
    int fstat(int fd, struct stat& st) override { return ::fstat(fd, &st); }
    int makeBlocking(int fd) override {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0) return -1;
        return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    void adviseSequential(int fd) noexcept override { ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }
    int tryLockExclusive(int fd) override { return ::flock(fd, LOCK_EX | LOCK_NB); }
    int close(int fd) override { return ::close(fd); }
};

}  // namespace

Env& Env::real() noexcept {
    static PosixEnv env;
    return env;
}

}  // namespace vigilog
