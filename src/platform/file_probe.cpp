#include "platform/file_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "platform/failure.h"

namespace vigilog {

namespace {
FileSnapshot snapshotFrom(const struct stat& st) {
    return FileSnapshot{static_cast<uint64_t>(st.st_dev),
                        static_cast<uint64_t>(st.st_ino),
                        static_cast<uint64_t>(st.st_size),
                        S_ISREG(st.st_mode),
                        S_ISDIR(st.st_mode),
                        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}
}  // namespace

std::optional<FileSnapshot> snapshotOf(const std::string& path) {
    struct stat st {};
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return snapshotFrom(st);
}

std::optional<HeldFile> HeldFile::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return HeldFile(fd, snapshotFrom(st));
}

HeldFile::HeldFile(HeldFile&& other) noexcept : fd_(other.release()), facts_(other.facts_) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        facts_ = other.facts_;
        fd_ = other.release();
    }
    return *this;
}

HeldFile::~HeldFile() {
    if (fd_ >= 0) ::close(fd_);
}

int HeldFile::release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

size_t readUpTo(int fd, char* buffer, size_t count, uint64_t offset) noexcept {
    size_t got = 0;
    while (fd >= 0 && got < count) {
        const ssize_t n = ::pread(fd, buffer + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

std::string HeldFile::bytesAt(uint64_t offset, size_t count) const {
    std::string bytes(count, '\0');
    bytes.resize(readUpTo(fd_, bytes.data(), count, offset));
    return bytes;
}

std::optional<std::string> readPrefix(const std::string& path, size_t count) {
    // Not waiting at the open: a pipe among the candidates must not hold the search.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Grown as bytes come, so that a generous `count` costs nothing on a small file.
    std::string bytes;
    constexpr size_t kChunk = size_t{64} << 10;
    while (bytes.size() < count) {
        const size_t got = bytes.size();
        bytes.resize(got + std::min(kChunk, count - got));
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            bytes.resize(got);
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        bytes.resize(got + static_cast<size_t>(n));
        if (n == 0) break;
    }
    ::close(fd);
    return bytes;
}

std::vector<std::string> folderEntries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return names;
}

namespace {
void ensureFolderWithMode(const std::string& dir, mode_t mode) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) throwErrno(ENOTDIR);
        return;
    }
    const auto slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0) ensureFolderWithMode(dir.substr(0, slash), mode);
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) throwErrno(errno);
}
}  // namespace

void ensurePrivateFolder(const std::string& dir) { ensureFolderWithMode(dir, 0700); }

void ensureFolder(const std::string& dir) { ensureFolderWithMode(dir, 0777); }

std::string untrustedFolderReason(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return {};
    if (st.st_uid != ::geteuid())
        return "it is owned by user " + std::to_string(st.st_uid) + ", not by the user running the scan (" +
               std::to_string(::geteuid()) + ")";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("its group or others can write it (mode ") + mode + ")";
    }
    return {};
}

std::optional<std::string> readRegularFile(const std::string& path, size_t count) {
    if (path.find('\0') != std::string::npos) throwErrno(EINVAL);
    // Not waiting at the open: a FIFO planted at the path must be refused, not waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        if (errno == ELOOP) throw Failure::ofSystem(ELOOP, "a symbolic link, not a regular file");
        throwErrno(errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        ::close(fd);
        if (!S_ISREG(st.st_mode)) throw Failure(FailureKind::InvalidValue, "not a regular file");
        throwErrno(err);
    }
    std::string bytes;
    constexpr size_t kChunk = size_t{64} << 10;
    while (bytes.size() < count) {
        const size_t got = bytes.size();
        bytes.resize(got + std::min(kChunk, count - got));
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            bytes.resize(got);
            continue;
        }
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throwErrno(err);
        }
        bytes.resize(got + static_cast<size_t>(n));
        if (n == 0) break;
    }
    ::close(fd);
    return bytes;
}

FileLock::FileLock(const std::string& path, std::chrono::milliseconds patience) {
    // Never created over something else: a link planted at the lock's name is refused, and so is
    // anything but a regular file (a FIFO would hold the open; a device is no lock).
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd_ < 0 && errno == ELOOP) throw Failure::ofSystem(ELOOP, "a symbolic link, not a regular file");
    if (fd_ < 0) throwErrno(errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw Failure(FailureKind::InvalidValue, "not a regular file");
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
        const int err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd_);
            throwErrno(err);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
}

}  // namespace vigilog
