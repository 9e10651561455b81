/*
 * Sits between the caller and the wrapped environment, letting each call through unless a rule for
 * its path makes it fail with a chosen errno. Rules are kept by path, while reads, writes and
 * locks arrive with a descriptor, so open records which path each descriptor stands for and close
 * forgets it. Reads are judged by position and writes by their running number. Rules, counts and
 * the descriptor table are shared between threads, and the overridden calls look at them under
 * mutex_.
 */
#include "fault_env.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

namespace vigilog::testing {

using Lock = std::lock_guard<std::mutex>;

void FaultEnv::failReadsFrom(const std::string& path, uint64_t offset, int err, int times) {
    Lock lock(mutex_);
    // One read rule is kept per path, so this replaces an earlier one, also one set by
    // failReadsAtOffsetsFrom.
    readFaults_[path] = {offset, err, times};
}

void FaultEnv::failReadsAtOffsetsFrom(const std::string& path, uint64_t offset, int err) {
    Lock lock(mutex_);
    readFaults_[path] = {offset, err, INT_MAX, true};
}

void FaultEnv::failWrite(const std::string& path, int nth, int err, int times, size_t partial) {
    // Taken before the lock, since writes() locks the same mutex, which is not recursive.
    const int base = writes(path);
    Lock lock(mutex_);
    // Write rules add up, and the first one set that matches a write decides it.
    writeFaults_[path].push_back({nth, err, times, partial, base});
}

void FaultEnv::failLock(const std::string& path, int err, int times) {
    Lock lock(mutex_);
    lockFaults_[path] = {err, times};
}

void FaultEnv::failStat(const std::string& path, int err) {
    Lock lock(mutex_);
    statFaults_[path] = err;
}

void FaultEnv::failListing(const std::string& dir, int err) {
    Lock lock(mutex_);
    listFaults_[dir] = err;
}

// The write and failed-read counts and the open descriptors' paths stay, so rules set later still
// number writes correctly and reach files already open.
void FaultEnv::heal() {
    Lock lock(mutex_);
    openFaults_.clear();
    statFaults_.clear();
    listFaults_.clear();
    lockFaults_.clear();
    readFaults_.clear();
    writeFaults_.clear();
    brokeOff_.clear();
}

int FaultEnv::writes(const std::string& path) const {
    Lock lock(mutex_);
    const auto it = writes_.find(path);
    return it == writes_.end() ? 0 : it->second;
}

int FaultEnv::readsFailed(const std::string& path) const {
    Lock lock(mutex_);
    const auto it = readsFailed_.find(path);
    return it == readsFailed_.end() ? 0 : it->second;
}

// Takes no lock: the caller holds mutex_, and uses the pointer only while it does.
const std::string* FaultEnv::pathOf(int fd) const {
    const auto it = paths_.find(fd);
    return it == paths_.end() ? nullptr : &it->second;
}

int FaultEnv::open(const std::string& path, int flags, mode_t mode) {
    {
        Lock lock(mutex_);
        if (const auto it = openFaults_.find(path); it != openFaults_.end()) {
            errno = it->second;
            return -1;
        }
    }
    // Not under the lock: opening a FIFO for writing waits for its reader.
    const int fd = EnvWrapper::open(path, flags, mode);
    if (fd >= 0) {
        Lock lock(mutex_);
        paths_[fd] = path;
    }
    return fd;
}

int FaultEnv::stat(const std::string& path, FileSnapshot& out) {
    {
        Lock lock(mutex_);
        if (const auto it = statFaults_.find(path); it != statFaults_.end()) {
            errno = it->second;
            return -1;
        }
    }
    return EnvWrapper::stat(path, out);
}

int FaultEnv::listFolder(const std::string& dir, std::vector<std::string>& names) {
    {
        Lock lock(mutex_);
        if (const auto it = listFaults_.find(dir); it != listFaults_.end()) {
            errno = it->second;
            return -1;
        }
    }
    return EnvWrapper::listFolder(dir, names);
}

int FaultEnv::tryLockExclusive(int fd) {
    Lock lock(mutex_);
    if (const std::string* path = pathOf(fd)) {
        const auto it = lockFaults_.find(*path);
        if (it != lockFaults_.end() && it->second.times > 0) {
            --it->second.times;
            errno = it->second.err;
            return -1;
        }
    }
    return EnvWrapper::tryLockExclusive(fd);
}

ssize_t FaultEnv::readAllowance(int fd, uint64_t offset, size_t count, bool atOffset) {
    Lock lock(mutex_);
    const std::string* path = pathOf(fd);
    if (path == nullptr) return static_cast<ssize_t>(count);
    const auto it = readFaults_.find(*path);
    if (it == readFaults_.end()) return static_cast<ssize_t>(count);
    if (it->second.times <= 0 || (it->second.atOffsetsOnly && !atOffset)) return static_cast<ssize_t>(count);
    // With a rule from byte 100, a read of 64 at 80 is allowed 20 bytes, and the next, at 100,
    // fails. Only a failure uses up one of the rule's times.
    if (offset >= it->second.from) {
        --it->second.times;
        ++readsFailed_[*path];
        errno = it->second.err;
        return -1;
    }
    return static_cast<ssize_t>(std::min<uint64_t>(count, it->second.from - offset));
}

ssize_t FaultEnv::read(int fd, char* buffer, size_t count) {
    // A plain read carries no offset, so the descriptor's current position stands in for it; if
    // that can't be had, 0 is used.
    const off_t at = EnvWrapper::lseek(fd, 0, SEEK_CUR);
    const ssize_t allowed = readAllowance(fd, at < 0 ? 0 : static_cast<uint64_t>(at), count, false);
    if (allowed < 0) return -1;
    return EnvWrapper::read(fd, buffer, static_cast<size_t>(allowed));
}

ssize_t FaultEnv::pread(int fd, char* buffer, size_t count, uint64_t offset) {
    const ssize_t allowed = readAllowance(fd, offset, count, true);
    if (allowed < 0) return -1;
    return EnvWrapper::pread(fd, buffer, static_cast<size_t>(allowed), offset);
}

ssize_t FaultEnv::write(int fd, const char* bytes, size_t count) {
    // Decided under the lock, written without it: a write to a FIFO may wait for its reader.
    size_t allowed = count;
    {
        Lock lock(mutex_);
        const std::string* path = pathOf(fd);
        if (path != nullptr) {
            const int n = ++writes_[*path];
            // The failure owed after a partial write comes before any rule, and the exchange
            // clears it so that it strikes once.
            if (const int err = std::exchange(brokeOff_[*path], 0); err != 0) {
                errno = err;
                return -1;
            }
            for (const WriteFault& f : writeFaults_[*path]) {
                const int nth = n - f.base;
                // With base 5, nth 2 and times 2, writes 7 and 8 match and 9 does not. Subtracting
                // avoids the overflow that nth + times could give for a huge times.
                if (nth < f.nth || nth - f.nth >= f.times) continue;
                // A partial as large as the write would let it all succeed, so the write fails
                // outright instead.
                if (f.partial == 0 || f.partial >= count) {
                    errno = f.err;
                    return -1;
                }
                brokeOff_[*path] = f.err;
                allowed = f.partial;
                break;
            }
        }
    }
    return EnvWrapper::write(fd, bytes, allowed);
}

int FaultEnv::close(int fd) {
    Lock lock(mutex_);
    // Forgotten before the real close, under one lock: once closed, the number may be given to
    // another thread's open, whose new entry a later erase would remove.
    paths_.erase(fd);
    return EnvWrapper::close(fd);
}

}  // namespace vigilog::testing
