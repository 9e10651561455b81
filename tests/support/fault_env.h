#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/env.h"

namespace vigilog::testing {

// The system's file calls, with chosen ones on chosen files made to fail as a failing disk would: by
// count (the Nth read, the Nth write) or by position (every read from byte X on). A file is known by the
// path it was opened with; a rule set before the open applies to it. Give it to a FileTable with useEnv.
// Its calls may come from several threads at once (a split scan's workers read beside the pass).
class FaultEnv final : public EnvWrapper {
public:
    FaultEnv() : EnvWrapper(Env::real()) {}

    // Opening `path` fails with `err`.
    void failOpen(const std::string& path, int err) { openFaults_[path] = err; }
    // Reads of `path` from byte `offset` on fail with `err`, the first `times` of them (then the disk
    // has recovered): a read that would cross the offset stops short at it, and the next one fails.
    // Reads are read and pread alike, of a file that can seek.
    void failReadsFrom(const std::string& path, uint64_t offset, int err, int times = INT_MAX);
    // As failReadsFrom, for the reads at offsets alone (pread): those of the threads that judge a log
    // ahead of its reader, and of the looks at it; the reader's own reads go on.
    void failReadsAtOffsetsFrom(const std::string& path, uint64_t offset, int err);
    // The `nth` write to `path` (1 is the first since the rule was set) and the `times - 1` after it fail
    // with `err`. With `partial`, the nth write first puts that many bytes and says so, and the call after
    // it fails: a write that breaks off inside a line.
    void failWrite(const std::string& path, int nth, int err, int times = 1, size_t partial = 0);
    // Locking `path` fails with `err` (EWOULDBLOCK: another scan holds it), the first `times` tries.
    void failLock(const std::string& path, int err, int times = INT_MAX);
    // Looking at `path` (its facts by name) fails with `err`, as listing the folder `dir` does.
    void failStat(const std::string& path, int err);
    void failListing(const std::string& dir, int err);
    // Every rule is dropped: the disk is mended.
    void heal();

    // The writes to `path` so far (a failed one counts too).
    int writes(const std::string& path) const;
    // The reads of `path` a rule has failed so far.
    int readsFailed(const std::string& path) const;

    int open(const std::string& path, int flags, mode_t mode) override;
    ssize_t read(int fd, char* buffer, size_t count) override;
    ssize_t pread(int fd, char* buffer, size_t count, uint64_t offset) override;
    ssize_t write(int fd, const char* bytes, size_t count) override;
    int tryLockExclusive(int fd) override;
    int close(int fd) override;
    int stat(const std::string& path, FileSnapshot& out) override;
    int listFolder(const std::string& dir, std::vector<std::string>& names) override;

private:
    struct ReadFault {
        uint64_t from;
        int err, times;
        bool atOffsetsOnly = false;
    };
    struct WriteFault {
        int nth, err, times;
        size_t partial;
        int base;  // the writes made before the rule was set
    };
    // How much of a read at `offset` of `fd` may go ahead: `count`, less, or -1 with errno set.
    ssize_t readAllowance(int fd, uint64_t offset, size_t count, bool atOffset);
    const std::string* pathOf(int fd) const;

    struct LockFault {
        int err, times;
    };
    mutable std::mutex mutex_;
    std::map<std::string, int> openFaults_;
    std::map<std::string, int> statFaults_;
    std::map<std::string, int> listFaults_;
    std::map<std::string, LockFault> lockFaults_;
    std::map<std::string, ReadFault> readFaults_;
    std::map<std::string, std::vector<WriteFault>> writeFaults_;
    std::map<std::string, int> writes_;
    std::map<std::string, int> readsFailed_;
    std::map<std::string, int> brokeOff_;  // the error of the write after one that put part of its bytes
    std::map<int, std::string> paths_;
};

}  // namespace vigilog::testing
