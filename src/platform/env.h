#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vigilog {

// The file-system calls the file table makes, behind one interface, so that a test can make any one of
// them fail as a disk or a network share would. Each answers as the system call of its name does:
// -1 (or a negative count) with errno set on failure. EINTR is the caller's to retry.
class Env {
public:
    virtual ~Env() = default;

    // The system's own calls; what every file table uses unless it is given another.
    static Env& real() noexcept;

    virtual int open(const std::string& path, int flags, mode_t mode) = 0;
    virtual ssize_t read(int fd, char* buffer, size_t count) = 0;
    virtual ssize_t pread(int fd, char* buffer, size_t count, uint64_t offset) = 0;
    virtual ssize_t write(int fd, const char* bytes, size_t count) = 0;
    virtual off_t lseek(int fd, off_t offset, int whence) = 0;
    virtual int ftruncate(int fd, off_t length) = 0;
    virtual int fstat(int fd, struct stat& st) = 0;
    // Takes O_NONBLOCK off a descriptor opened with it.
    virtual int makeBlocking(int fd) = 0;
    // A hint that the file is read from start to end; nothing fails for want of it.
    virtual void adviseSequential(int fd) noexcept = 0;
    // Takes an exclusive lock on the open file without waiting: -1 with EWOULDBLOCK while another open
    // of the same file holds one. The lock goes with the descriptor's last close.
    virtual int tryLockExclusive(int fd) = 0;
    virtual int close(int fd) = 0;
};

// An Env that hands every call to another one: what a test's Env derives from, to change a few calls.
class EnvWrapper : public Env {
public:
    explicit EnvWrapper(Env& target) noexcept : target_(target) {}
    Env& target() const noexcept { return target_; }

    int open(const std::string& path, int flags, mode_t mode) override { return target_.open(path, flags, mode); }
    ssize_t read(int fd, char* buffer, size_t count) override { return target_.read(fd, buffer, count); }
    ssize_t pread(int fd, char* buffer, size_t count, uint64_t offset) override {
        return target_.pread(fd, buffer, count, offset);
    }
    ssize_t write(int fd, const char* bytes, size_t count) override { return target_.write(fd, bytes, count); }
    off_t lseek(int fd, off_t offset, int whence) override { return target_.lseek(fd, offset, whence); }
    int ftruncate(int fd, off_t length) override { return target_.ftruncate(fd, length); }
    int fstat(int fd, struct stat& st) override { return target_.fstat(fd, st); }
    int makeBlocking(int fd) override { return target_.makeBlocking(fd); }
    void adviseSequential(int fd) noexcept override { target_.adviseSequential(fd); }
    int tryLockExclusive(int fd) override { return target_.tryLockExclusive(fd); }
    int close(int fd) override { return target_.close(fd); }

private:
    Env& target_;
};

}  // namespace vigilog
