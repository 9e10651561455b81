#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_identity.h"

namespace vigilog {

// What tells one file from another whatever its name (the device and inode), and how big it is now.
struct FileSnapshot {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    bool regular = false;
    bool directory = false;
    bool waitable = false;     // a pipe, FIFO, character device or socket: a read of it may wait for ever
    int64_t modifiedNs = 0;    // the last change of its bytes, in nanoseconds since 1970
    uint32_t owner = 0;        // the user who owns it
    uint32_t permissions = 0;  // its mode's permission bits (07777)
    FileIdentity identity() const noexcept { return {device, inode}; }
};

class Env;

namespace detail {
// One open descriptor and the Env it is read and closed through, shared by the objects over it, so that a
// thread still reading a log at offsets never reads a descriptor number closed and given to another file.
struct OpenDescriptor {
    OpenDescriptor(Env& e, int d) noexcept : env(e), fd(d) {}
    ~OpenDescriptor();
    OpenDescriptor(const OpenDescriptor&) = delete;
    OpenDescriptor& operator=(const OpenDescriptor&) = delete;
    Env& env;
    int fd;
};
}  // namespace detail

// A file read at chosen offsets, by any number of threads at once; the file's own read position is left
// alone. Copies read the same open file, which stays open while one of them is left.
class RandomAccessFile {
public:
    // One read of up to `count` bytes at `offset`, made again when a signal cut it short: the bytes read
    // (fewer at the end, 0 past it), or -1 with errno set.
    ssize_t read(uint64_t offset, char* buffer, size_t count) const;
    // Up to `count` bytes at `offset`, going on after short reads: how many, fewer at the end of the file
    // or where a read fails.
    size_t readFully(uint64_t offset, char* buffer, size_t count) const noexcept;
    std::string bytesAt(uint64_t offset, size_t count) const;
    // The file's facts now (whatever its name means meanwhile): false with errno set when they cannot be had.
    bool facts(FileSnapshot& out) const;

private:
    friend class SequentialFile;
    explicit RandomAccessFile(std::shared_ptr<const detail::OpenDescriptor> d) noexcept : d_(std::move(d)) {}
    std::shared_ptr<const detail::OpenDescriptor> d_;
};

// A file read from its start to its end, as a log is. Moved, never copied: one reader reads it.
class SequentialFile {
public:
    SequentialFile(SequentialFile&&) noexcept = default;
    SequentialFile& operator=(SequentialFile&&) noexcept = default;

    // One read of up to `count` bytes at the read position, made again when a signal cut it short: the
    // bytes read (0 at the end), or -1 with errno set.
    ssize_t read(char* buffer, size_t count);
    // Moves the read position to `offset` (from the start), or by `delta` from where it is: the new
    // position, or -1 with errno set (ESPIPE for a pipe).
    int64_t seek(uint64_t offset);
    int64_t seekBy(int64_t delta);
    int64_t position() const;
    bool facts(FileSnapshot& out) const;
    // Takes O_NONBLOCK off a file opened with it: false with errno set when that fails.
    bool makeBlocking();
    // A hint that the file is read from start to end; nothing fails for want of it.
    void adviseSequential() noexcept;
    // The same open file, read at offsets: by the threads that judge a log's pieces ahead of its reader.
    RandomAccessFile randomAccess() const noexcept { return RandomAccessFile(d_); }

    // Its bytes are a gzip stream, to be read uncompressed, its offsets counting uncompressed bytes.
    bool compressed() const noexcept { return compressed_; }
    void readCompressed(bool on) noexcept { compressed_ = on; }

    // For the platform's own readers, which wait on it or decompress it.
    int descriptor() const noexcept { return d_->fd; }
    Env& env() const noexcept { return d_->env; }

private:
    friend class Env;
    explicit SequentialFile(std::shared_ptr<const detail::OpenDescriptor> d) noexcept : d_(std::move(d)) {}
    std::shared_ptr<const detail::OpenDescriptor> d_;
    bool compressed_ = false;
};

// Every call the program makes of the file system, behind one interface, so that a test can make any one
// of them fail as a disk or a network share would. The descriptor calls answer as the system call of
// their name does: -1 (or a negative count) with errno set on failure; EINTR is the caller's to retry.
// The files and looks below them are made of these calls, so a wrapper that changes a call changes them
// too. Any of them may be called by several threads at once.
class Env {
public:
    virtual ~Env() = default;

    // The system's own calls; what everything uses unless it is given another.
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
    // The facts of the file `path` names, through links: -1 with errno set when it cannot be looked at.
    virtual int stat(const std::string& path, FileSnapshot& out) = 0;
    // The names in folder `dir`, "." and ".." left out: -1 with errno set when it cannot be listed.
    virtual int listFolder(const std::string& dir, std::vector<std::string>& names) = 0;
    virtual int makeFolder(const std::string& dir, mode_t mode) = 0;

    // Opens `path` for reading without waiting at the open (a pipe with nobody writing to it yet): the
    // file, or nothing with errno set. A path holding a NUL byte opens nothing (EINVAL): the system would
    // open the part before it, a file other than the one named.
    virtual std::optional<SequentialFile> openSequential(const std::string& path);
    std::optional<RandomAccessFile> openRandomAccess(const std::string& path);

    // The facts of an open descriptor, as the file objects give them.
    static FileSnapshot snapshotFrom(const struct stat& st) noexcept;

protected:
    // A file object over `fd`, which it closes through this Env when the last object over it goes.
    SequentialFile adopt(int fd);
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
    int stat(const std::string& path, FileSnapshot& out) override { return target_.stat(path, out); }
    int listFolder(const std::string& dir, std::vector<std::string>& names) override {
        return target_.listFolder(dir, names);
    }
    int makeFolder(const std::string& dir, mode_t mode) override { return target_.makeFolder(dir, mode); }

private:
    Env& target_;
};

// The next open of a path for reading is the file already open for it, handed over: so that a pass reads
// the very file its plan looked at, whatever the name has come to mean since. Each handed file is taken
// once; every other call goes to the target.
class HandOverEnv final : public EnvWrapper {
public:
    using EnvWrapper::EnvWrapper;
    void handOver(std::string path, SequentialFile file);
    std::optional<SequentialFile> openSequential(const std::string& path) override;

private:
    std::string path_;
    std::optional<SequentialFile> file_;
};

}  // namespace vigilog
