#include "platform/result_writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/env.h"
#include "platform/failure.h"

namespace vigilog {

namespace {

int openOrThrow(Env& env, const std::string& path, int flags) {
    // The system would open the part before the NUL, a file other than the one named.
    if (path.find('\0') != std::string::npos) throw Failure(FailureKind::InvalidValue, "path holds a NUL byte");
    for (;;) {
        const int fd = env.open(path, flags | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EINTR) throwErrno(errno);
    }
}

// Opens a result file for writing, locked for this writer alone. It is emptied only once the lock is
// held: emptied before, it would lose what another scan that still writes it wrote so far.
int openLockedForWriting(Env& env, const std::string& path, bool append) {
    const int fd = openOrThrow(env, path, O_WRONLY | O_CREAT | (append ? O_APPEND : 0));
    const auto fail = [&](int err) {
        env.close(fd);
        throwErrno(err);
    };
    for (;;) {
        if (env.tryLockExclusive(fd) == 0) break;
        const int err = errno;
        if (err == EINTR) continue;
        if (err == EWOULDBLOCK) {
            env.close(fd);
            throw Failure::ofSystem(EWOULDBLOCK, "the file is being written by another scan");
        }
        // A file system that keeps no locks at all is written as it always was: unlocked.
        if (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL) break;
        fail(err);
    }
    if (!append) {
        // Only a regular file has a length to give up; a device or a FIFO is written as it is.
        struct stat st {};
        if (env.fstat(fd, st) != 0) fail(errno);
        if (S_ISREG(st.st_mode) && env.ftruncate(fd, 0) != 0) fail(errno);
    }
    return fd;
}

}  // namespace

ResultWriter::ResultWriter(Env& env, const std::string& path, bool append)
    : env_(env), fd_(openLockedForWriting(env, path, append)) {}

ResultWriter::~ResultWriter() {
    if (fd_ < 0) return;
    if (!pending_.empty()) {
        try {
            writeAll(pending_);
        } catch (const Failure&) {
            // Closed without a caller to tell: the file keeps its last whole line.
        }
    }
    env_.close(fd_);
}

// Writes `out` whole, or takes back what went out of it, so that the file ends where it did, and throws
// the system's error.
void ResultWriter::writeAll(const std::string& out) {
    size_t written = 0;
    while (written < out.size()) {
        const ssize_t put = env_.write(fd_, out.data() + written, out.size() - written);
        if (put >= 0) {
            written += static_cast<size_t>(put);
            continue;
        }
        const int err = errno;
        if (err == EINTR) continue;
        if (written > 0) {
            const off_t at = env_.lseek(fd_, 0, SEEK_CUR);
            if (at >= static_cast<off_t>(written) && env_.ftruncate(fd_, at - static_cast<off_t>(written)) == 0) {
                env_.lseek(fd_, at - static_cast<off_t>(written), SEEK_SET);
            }
        }
        throwErrno(err);
    }
}

void ResultWriter::writeLine(std::string_view text) {
    if (nowhere_) return;
    if (gather_ > 0) {
        pending_.append(text);
        pending_.append("\r\n");
        return;
    }
    lineOut_.assign(text);
    lineOut_.append("\r\n");
    writeAll(lineOut_);
}

void ResultWriter::flush() {
    size_t written = 0;
    while (written < pending_.size()) {
        const ssize_t put = env_.write(fd_, pending_.data() + written, pending_.size() - written);
        if (put >= 0) {
            written += static_cast<size_t>(put);
            continue;
        }
        const int err = errno;
        if (err == EINTR) continue;
        // The lines that went out whole are done with; the part of the next that went out is taken
        // back, so that a retry writes it whole and the file ends with a whole line meanwhile.
        const size_t lastEnd = written == 0 ? std::string::npos : pending_.rfind('\n', written - 1);
        const size_t whole = lastEnd == std::string::npos ? 0 : lastEnd + 1;
        const auto part = static_cast<off_t>(written - whole);
        if (part > 0) {
            const off_t at = env_.lseek(fd_, 0, SEEK_CUR);
            if (at >= part && env_.ftruncate(fd_, at - part) == 0) env_.lseek(fd_, at - part, SEEK_SET);
        }
        pending_.erase(0, whole);
        throwErrno(err);
    }
    pending_.clear();
}

bool ResultWriter::flushQuietly() noexcept {
    try {
        flush();
        return true;
    } catch (const Failure&) {
        return false;
    }
}

size_t ResultWriter::linesWaiting() const noexcept {
    size_t n = 0;
    for (const char c : pending_) n += c == '\n' ? 1 : 0;
    return n;
}

std::string_view ResultWriter::firstLineWaiting() const noexcept {
    const size_t end = pending_.find("\r\n");
    return std::string_view(pending_).substr(0, end == std::string::npos ? pending_.size() : end);
}

void ResultWriter::close() {
    if (nowhere_) return;
    const int fd = fd_;
    if (!pending_.empty()) {
        std::string out = std::move(pending_);
        pending_.clear();
        try {
            writeAll(out);
        } catch (const Failure&) {
            fd_ = -1;
            env_.close(fd);  // closed whatever the write reports
            throw;
        }
    }
    fd_ = -1;
    if (env_.close(fd) != 0 && errno != EINTR) throwErrno(errno);
}

}  // namespace vigilog
