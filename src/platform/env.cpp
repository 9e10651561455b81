/*
 * Puts file access behind an Env: PosixEnv hands each request to the system, while SequentialFile
 * and RandomAccessFile work on a descriptor held in an OpenDescriptor together with the Env it
 * came from. Opening goes through adopt(), which puts the descriptor under shared ownership, and
 * the files' later calls go back to that same Env. Failures keep the system's form, a negative
 * result or an empty optional with the cause in errno. HandOverEnv can answer one open of a chosen
 * path with a file that is already open.
 */
#include "platform/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vigilog {

namespace {

// Holds no state and retries nothing: a call cut short by a signal comes back as EINTR, and the
// loops around open, read and pread further down deal with it.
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
        // F_SETFL replaces the status flags as a set, so the current ones are read first and only
        // O_NONBLOCK is taken out; O_APPEND, for one, survives.
        return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    void adviseSequential(int fd) noexcept override { ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }
    // With LOCK_NB a lock held elsewhere fails at once with EWOULDBLOCK instead of waiting.
    int tryLockExclusive(int fd) override { return ::flock(fd, LOCK_EX | LOCK_NB); }
    int close(int fd) override { return ::close(fd); }
    int stat(const std::string& path, FileSnapshot& out) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return -1;
        out = snapshotFrom(st);
        return 0;
    }
    int makeFolder(const std::string& dir, mode_t mode) override { return ::mkdir(dir.c_str(), mode); }
    int listFolder(const std::string& dir, std::vector<std::string>& names) override {
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr) return -1;
        names.clear();
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it has to be zero before the loop. On an error `names` keeps the entries read so far.
        errno = 0;
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        // Saved before closedir, which may change errno itself.
        const int err = errno;
        ::closedir(d);
        if (err != 0) {
            errno = err;
            return -1;
        }
        return 0;
    }
};

}  // namespace

namespace detail {
// Closes through the Env that opened the descriptor, so that Env must outlive the files made from
// it.
OpenDescriptor::~OpenDescriptor() { env.close(fd); }
}  // namespace detail

Env& Env::real() noexcept {
    static PosixEnv env;
    return env;
}

FileSnapshot Env::snapshotFrom(const struct stat& st) noexcept {
    // The time becomes one count of nanoseconds: 5 s and 20 ns give 5000000020. The mask drops the
    // file type from the mode, so 0100644 is kept as 0644.
    return FileSnapshot{static_cast<uint64_t>(st.st_dev),
                        static_cast<uint64_t>(st.st_ino),
                        static_cast<uint64_t>(st.st_size),
                        S_ISREG(st.st_mode),
                        S_ISDIR(st.st_mode),
                        S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode),
                        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                        static_cast<uint32_t>(st.st_uid),
                        static_cast<uint32_t>(st.st_mode & 07777)};
}

SequentialFile Env::adopt(int fd) { return SequentialFile(std::make_shared<const detail::OpenDescriptor>(*this, fd)); }

std::optional<SequentialFile> Env::openSequential(const std::string& path) {
    // c_str() ends at the first NUL for the system, so a name such as "a\0b" would open "a"
    // instead.
    if (path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return std::nullopt;
    }
    for (;;) {
        // O_NONBLOCK keeps the open of a FIFO without a writer from hanging; makeBlocking() takes
        // the flag off again. O_CLOEXEC keeps the descriptor out of programs started later.
        const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
        if (fd >= 0) {
            try {
                return adopt(fd);
            } catch (...) {
                // When the allocation in adopt() fails, nothing owns the descriptor yet, and it
                // would leak.
                close(fd);
                throw;
            }
        }
        if (errno != EINTR) return std::nullopt;
    }
}

std::optional<RandomAccessFile> Env::openRandomAccess(const std::string& path) {
    auto file = openSequential(path);
    if (!file) return std::nullopt;
    return file->randomAccess();
}

// pread takes its own offset and leaves the descriptor's position alone. It may return fewer bytes
// than asked, and 0 at the end of the file.
ssize_t RandomAccessFile::read(uint64_t offset, char* buffer, size_t count) const {
    ssize_t got;
    do {
        got = d_->env.pread(d_->fd, buffer, count, offset);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Goes on after short reads: for 10 bytes at 100, a first read of 4 is followed by one for 6 at
// 104. An error ends the loop just as the end of the file does, so a short count does not say
// which it was.
size_t RandomAccessFile::readFully(uint64_t offset, char* buffer, size_t count) const noexcept {
    size_t got = 0;
    while (got < count) {
        ssize_t n;
        try {
            n = read(offset + got, buffer + got, count - got);
        } catch (...) {
            break;  // an Env that throws is a read that failed
        }
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

std::string RandomAccessFile::bytesAt(uint64_t offset, size_t count) const {
    std::string bytes(count, '\0');
    // Cut to what was really read, so no filler zeros pass for file content.
    bytes.resize(readFully(offset, bytes.data(), count));
    return bytes;
}

// Asks the open descriptor, not a path, so the answer stays with this file even after a rename.
bool RandomAccessFile::facts(FileSnapshot& out) const {
    struct stat st {};
    if (d_->env.fstat(d_->fd, st) != 0) return false;
    out = Env::snapshotFrom(st);
    return true;
}

ssize_t SequentialFile::read(char* buffer, size_t count) {
    ssize_t got;
    do {
        got = d_->env.read(d_->fd, buffer, count);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Returns the new position, or -1 where the file cannot seek, such as a FIFO.
int64_t SequentialFile::seek(uint64_t offset) {
    return static_cast<int64_t>(d_->env.lseek(d_->fd, static_cast<off_t>(offset), SEEK_SET));
}

int64_t SequentialFile::seekBy(int64_t delta) {
    return static_cast<int64_t>(d_->env.lseek(d_->fd, static_cast<off_t>(delta), SEEK_CUR));
}

int64_t SequentialFile::position() const { return static_cast<int64_t>(d_->env.lseek(d_->fd, 0, SEEK_CUR)); }

bool SequentialFile::facts(FileSnapshot& out) const { return randomAccess().facts(out); }

bool SequentialFile::makeBlocking() { return d_->env.makeBlocking(d_->fd) == 0; }

void SequentialFile::adviseSequential() noexcept { d_->env.adviseSequential(d_->fd); }

void HandOverEnv::handOver(std::string path, SequentialFile file) {
    path_ = std::move(path);
    file_ = std::move(file);
}

std::optional<SequentialFile> HandOverEnv::openSequential(const std::string& path) {
    // Paths are compared as text: "./a" does not match a file handed over as "a".
    if (file_ && path == path_) {
        auto file = std::move(file_);
        // A moved-from optional still counts as filled; without the reset a second open of the
        // path would get an emptied file instead of going on to EnvWrapper.
        file_.reset();
        return file;
    }
    return EnvWrapper::openSequential(path);
}

}  // namespace vigilog
