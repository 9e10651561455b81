/*
 * Looks at files and folders, reads them, makes folders and takes a file lock, with the file
 * system calls going through the Env it is given. The functions that only look or read a prefix
 * turn a failure into an empty result, while readRegularFile, the folder makers and FileLock throw
 * a Failure. Where a file is both checked and used, the check is made on the open file and not on
 * its path, so a rename in between cannot swap one for another.
 */
#include "platform/file_probe.h"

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

std::optional<FileSnapshot> snapshotOf(const std::string& path, Env& env) {
    FileSnapshot facts;
    // The NUL test stands first, so such a path never reaches env.stat.
    if (path.find('\0') != std::string::npos || env.stat(path, facts) != 0) return std::nullopt;
    return facts;
}

std::optional<HeldFile> HeldFile::open(const std::string& path, Env& env) {
    auto file = env.openSequential(path);
    if (!file) return std::nullopt;
    FileSnapshot facts;
    // Asked of the open file, so the facts belong to the very bytes that bytesAt and the released
    // file give.
    if (!file->facts(facts)) return std::nullopt;
    return HeldFile(std::move(*file), facts);
}

std::string HeldFile::bytesAt(uint64_t offset, size_t count) const {
    // Reading at offsets leaves the sequential read position alone, so release() still hands over
    // a file standing at its start.
    return file_.randomAccess().bytesAt(offset, count);
}

std::optional<std::string> readPrefix(const std::string& path, size_t count, Env& env) {
    // Not waiting at the open: a pipe among the candidates must not hold the search.
    const auto file = env.openRandomAccess(path);
    if (!file) return std::nullopt;
    // Grown as bytes come, so that a generous `count` costs nothing on a small file.
    std::string bytes;
    constexpr size_t kChunk = size_t{64} << 10;
    while (bytes.size() < count) {
        const size_t got = bytes.size();
        // With a count of 100000 and full reads, the first round asks for 65536 bytes and the
        // second for the remaining 34464.
        bytes.resize(got + std::min(kChunk, count - got));
        const ssize_t n = file->read(got, bytes.data() + got, bytes.size() - got);
        if (n < 0) return std::nullopt;
        // A short read is trimmed to what came, because the size is also the next read's offset;
        // leftover padding would leave a gap of zero bytes.
        bytes.resize(got + static_cast<size_t>(n));
        if (n == 0) break;
    }
    return bytes;
}

std::vector<std::string> folderEntries(const std::string& dir, Env& env) {
    std::vector<std::string> names;
    if (env.listFolder(dir, names) != 0) names.clear();
    return names;
}

namespace {
// Works upwards first, then creates on the way back. For "/a/b/c" with only "/a" there, it
// recurses to "/a", which returns at once, then makes "/a/b" and "/a/b/c". A folder already there
// keeps the mode it has.
void ensureFolderWithMode(const std::string& dir, mode_t mode, Env& env) {
    FileSnapshot facts;
    if (env.stat(dir, facts) == 0) {
        if (!facts.directory) throwErrno(ENOTDIR);
        return;
    }
    const auto slash = dir.find_last_of('/');
    // Stops at the root and at a relative name without a slash, which have no parent left to
    // create.
    if (slash != std::string::npos && slash > 0) ensureFolderWithMode(dir.substr(0, slash), mode, env);
    // EEXIST is accepted because another process may have made the folder since the look above,
    // and because a trailing slash ("a/b/") makes the recursion create the same folder first.
    if (env.makeFolder(dir, mode) != 0 && errno != EEXIST) throwErrno(errno);
}
}  // namespace

void ensurePrivateFolder(const std::string& dir, Env& env) { ensureFolderWithMode(dir, 0700, env); }

void ensureFolder(const std::string& dir, Env& env) { ensureFolderWithMode(dir, 0777, env); }

std::string untrustedFolderReason(const std::string& dir, Env& env) {
    FileSnapshot facts;
    if (env.stat(dir, facts) != 0) return {};
    // The effective user is asked of the system directly, not through env, so a wrapping Env can
    // change only the owner side of this comparison.
    if (facts.owner != ::geteuid())
        return "it is owned by user " + std::to_string(facts.owner) + ", not by the user running the scan (" +
               std::to_string(::geteuid()) + ")";
    // Mode 0755 masked with 0022 gives 0 and passes; 0775 gives 0020 and is reported. The sticky
    // bit makes no exception, so 01777 is reported too.
    if ((facts.permissions & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(facts.permissions));
        return std::string("its group or others can write it (mode ") + mode + ")";
    }
    return {};
}

std::optional<std::string> readRegularFile(const std::string& path, size_t count, Env& env) {
    if (path.find('\0') != std::string::npos) throwErrno(EINVAL);
    // Not waiting at the open: a FIFO planted at the path must be refused, not waited on.
    const int fd = env.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        if (errno == ELOOP) throw Failure::ofSystem(ELOOP, "a symbolic link, not a regular file");
        throwErrno(errno);
    }
    // Takes the error number by value before closing, since close may set errno itself.
    const auto fail = [&](int err) {
        env.close(fd);
        throwErrno(err);
    };
    struct stat st {};
    if (env.fstat(fd, st) != 0) fail(errno);
    // O_NOFOLLOW refuses only a link; folders, FIFOs and devices can still open, and are turned
    // away here before a byte is read.
    if (!S_ISREG(st.st_mode)) {
        env.close(fd);
        throw Failure(FailureKind::InvalidValue, "not a regular file");
    }
    std::string bytes;
    constexpr size_t kChunk = size_t{64} << 10;
    while (bytes.size() < count) {
        const size_t got = bytes.size();
        bytes.resize(got + std::min(kChunk, count - got));
        const ssize_t n = env.read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            // Drops the room made for the interrupted read, so the retry appends at the same
            // place.
            bytes.resize(got);
            continue;
        }
        if (n < 0) fail(errno);
        bytes.resize(got + static_cast<size_t>(n));
        if (n == 0) break;
    }
    env.close(fd);
    return bytes;
}

FileLock::FileLock(const std::string& path, std::chrono::milliseconds patience, Env& env) : env_(env) {
    // Never created over something else: a link planted at the lock's name is refused, and so is
    // anything but a regular file (a FIFO would hold the open; a device is no lock).
    fd_ = env_.open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd_ < 0 && errno == ELOOP) throw Failure::ofSystem(ELOOP, "a symbolic link, not a regular file");
    if (fd_ < 0) throwErrno(errno);
    struct stat st {};
    if (env_.fstat(fd_, st) != 0 || !S_ISREG(st.st_mode)) {
        env_.close(fd_);
        fd_ = -1;
        throw Failure(FailureKind::InvalidValue, "not a regular file");
    }
    // A steady clock, so setting the system's time neither lengthens nor shortens the wait.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (env_.tryLockExclusive(fd_) == 0) return;
        const int err = errno;
        if (err == EINTR) continue;
        // Tested after an attempt, so a patience of 0 still tries once. With 50 ms the tries fall
        // at about 0, 20, 40 and 60 ms, and the last one gives up. Errors other than a held lock
        // end the wait at once. The descriptor is closed here because no destructor runs for an
        // object whose constructor throws.
        if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            env_.close(fd_);
            throwErrno(err);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) env_.close(fd_);  // closing the only descriptor releases the lock
}

}  // namespace vigilog
