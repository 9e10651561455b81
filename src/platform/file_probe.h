#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/file_identity.h"

namespace vigilog {

// The identity of the file `path` names (through links); nothing when it cannot be looked at, or
// when the path holds a NUL byte (it must not stand for the part before it).
std::optional<FileSnapshot> snapshotOf(const std::string& path, Env& env = Env::real());

// A file held open while it is looked at, so that what was checked is what is then read, whatever
// its name comes to mean meanwhile (a log rotated between the check and the scan).
class HeldFile {
public:
    // Nothing when `path` cannot be opened for reading or looked at. Opened without waiting (a pipe has
    // no writer yet), through `env`.
    static std::optional<HeldFile> open(const std::string& path, Env& env = Env::real());

    const FileSnapshot& facts() const noexcept { return facts_; }
    // Up to `count` of its first bytes; fewer when it is shorter or cannot be read.
    std::string head(size_t count) const { return bytesAt(0, count); }
    // Up to `count` bytes from byte `offset` on; fewer when it is shorter or cannot be read.
    std::string bytesAt(uint64_t offset, size_t count) const;
    // Hands the file over, for a reader to read from its start; the object is not to be used after it.
    SequentialFile release() noexcept { return std::move(file_); }

private:
    HeldFile(SequentialFile file, FileSnapshot facts) : file_(std::move(file)), facts_(facts) {}
    SequentialFile file_;
    FileSnapshot facts_;
};

// Up to `count` bytes from the start of `path`: fewer when the file is shorter; nothing when it
// cannot be read.
std::optional<std::string> readPrefix(const std::string& path, size_t count, Env& env = Env::real());

// The names in folder `dir` (not "." and ".."); empty when it cannot be listed.
std::vector<std::string> folderEntries(const std::string& dir, Env& env = Env::real());

// Creates `dir` with mode 0700 when it is missing (its parents as needed). Throws Failure.
void ensurePrivateFolder(const std::string& dir, Env& env = Env::real());

// Creates `dir` when it is missing (its parents as needed) with the mode the umask leaves of 0777, as
// `mkdir -p` does, for folders whose files other users read. Throws Failure.
void ensureFolder(const std::string& dir, Env& env = Env::real());

// Why the folder `dir` cannot be trusted with what only this user may change: another user owns it,
// or its group or others may write it. Empty when it can be trusted (or cannot be looked at).
std::string untrustedFolderReason(const std::string& dir, Env& env = Env::real());

// Up to `count` bytes of the file `path`, which must be a regular file: a symbolic link at its last
// component is not followed. Nothing when no file is there; throws Failure for anything else at the
// path (ELOOP for a link, EINVAL "not a regular file" for a FIFO, a device, a socket or a folder) and
// for a failed read.
std::optional<std::string> readRegularFile(const std::string& path, size_t count, Env& env = Env::real());

// An exclusive advisory lock on a lock file that is created once and never replaced, so that every
// process locks the same inode. Released when destroyed.
class FileLock {
public:
    // Waits up to `patience` for the lock. Throws Failure when the file cannot be opened or the wait
    // ends without the lock (EWOULDBLOCK).
    FileLock(const std::string& path, std::chrono::milliseconds patience, Env& env = Env::real());
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    Env& env_;
    int fd_ = -1;
};

}  // namespace vigilog
