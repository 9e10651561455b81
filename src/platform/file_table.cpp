#include "platform/file_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/env.h"
#include "platform/failure.h"
#include "platform/gzip_file.h"
#include "platform/line_splitter.h"
#include "platform/stop_descriptor.h"

namespace vigilog {

namespace {

// Large blocks keep the system calls few: a 1 GB log takes about a thousand reads.
constexpr size_t kBlockSize = FileTable::kBlockSize;
constexpr size_t kMinSkipRead = size_t{16} << 10;  // the smallest read once lines are skipped

[[noreturn]] void badFileNumber() { throw Failure(FailureKind::BadFileNumber, "Bad file name or number"); }
[[noreturn]] void badFileMode() { throw Failure(FailureKind::BadFileMode, "Bad file mode"); }

int openOrThrow(Env& env, const std::string& path, int flags) {
    // The system would open the part before the NUL, a file other than the one named.
    if (path.find('\0') != std::string::npos) throw Failure(FailureKind::InvalidValue, "path holds a NUL byte");
    for (;;) {
        const int fd = env.open(path, flags | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EINTR) throwErrno(errno);
    }
}

// Opens a result file for writing, locked for this table alone. It is emptied only once the lock is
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

// The kernel copies into a page-aligned buffer several times faster than into one a few bytes past a
// page start, so the block's alignment is not left to the allocator.
struct PageFree {
    void operator()(char* p) const noexcept { std::free(p); }
};

std::unique_ptr<char[], PageFree> pageAlignedBlock() {
    const long page = ::sysconf(_SC_PAGESIZE);
    const size_t align = page > 0 ? static_cast<size_t>(page) : 4096;
    void* p = nullptr;
    // A Failure, so that an open short of memory goes through the open's retries like any failed open.
    if (::posix_memalign(&p, align, kBlockSize) != 0) throw Failure(FailureKind::OutOfMemory, "Out of memory");
    return std::unique_ptr<char[], PageFree>(static_cast<char*>(p));
}

}  // namespace

struct FileTable::File {
    enum class Mode { Input, Output, Append };

    Env* env = nullptr;  // what the file was opened through, and is read, written and closed through
    int fd = -1;
    Mode mode = Mode::Input;

    // Input: bytes [pos, end) of `block` are read but not yet handed out.
    std::unique_ptr<char[], PageFree> block;
    size_t pos = 0;
    size_t end = 0;
    LineSplitter lines;            // where the lines of the block end, and a CR at its end
    uint64_t lastLineDropped = 0;  // the bytes of the line read last that were read past, not kept
    uint64_t blockStart = 0;       // the file offset of block[0]
    uint64_t lineStart = 0;        // where the line read last began
    bool lineUnended = false;      // ... and it ended at the file's end without a line end
    bool waitable = false;         // a pipe, FIFO, character device or socket: a read may wait for ever
    bool regular = false;          // a regular file, which can be emptied and written again under the read
    // What one read asks for: a whole block, or, once the pass goes past lines unread, about what it
    // reads before its next skip, so that the bytes it skips are never read at all.
    size_t readSize = kBlockSize;
    // Bytes the file held at `anchorAt` when the pass began reading it. A block read while they are no
    // longer there comes from another content (a log copied and emptied in place): it is not used,
    // and the read ends where the old content did.
    std::string anchor;
    uint64_t anchorAt = 0;
    bool rewritten = false;
    // After a skip handed its bytes over: the descriptor still stands where it was.
    bool fdBehind = false;
    bool stopped = false;  // the last read was cut short by the stop

    std::string lineOut;  // output: the line with its CR LF, built here so that it goes out in one write
    size_t gather = 0;    // output: lines go out together once this many bytes wait (0: each at once)
    std::string pending;  // ... the lines waiting

    // A gzip file is read through its decompressor, with no offsets of its own to go back to.
    std::unique_ptr<GzipReader> gz;
    // What the pass has read, for the fingerprints of its end: the last bytes of the block before this
    // one, and the first bytes of the file from where reading began (firstFrom) up to kKept.
    static constexpr size_t kKept = 4096;
    std::string blockBefore;
    uint64_t firstFrom = 0;
    std::string firstBytes;

    // One read at `offset` that leaves the descriptor where it is, made again when a signal cut it short.
    ssize_t readAt(char* buffer, size_t count, uint64_t offset) {
        ssize_t got;
        do {
            got = env->pread(fd, buffer, count, offset);
        } while (got < 0 && errno == EINTR);
        return got;
    }

    ssize_t readBlock() {
        if (fdBehind) {
            if (env->lseek(fd, static_cast<off_t>(blockStart + end), SEEK_SET) < 0) throwErrno(errno);
            fdBehind = false;
        }
        // The block's last bytes go before the next one; at the end of the file they stay where they are.
        const std::string before = blockBefore;
        if (end > 0) {
            const size_t keep = std::min(end, kKept);
            blockBefore.append(block.get() + end - keep, keep);
            if (blockBefore.size() > kKept) blockBefore.erase(0, blockBefore.size() - kKept);
        }
        ssize_t got;
        if (gz) {
            got = static_cast<ssize_t>(gz->read(block.get(), kBlockSize));
        } else {
            do {
                got = env->read(fd, block.get(), readSize);
            } while (got < 0 && errno == EINTR);
        }
        if (got > 0 && !stillTheSameContent()) {
            rewritten = true;
            if (env->lseek(fd, -static_cast<off_t>(got), SEEK_CUR) < 0) throwErrno(errno);
            got = 0;
        }
        if (got <= 0) blockBefore = before;
        return got;
    }

    bool stillTheSameContent() {
        if (!regular || gz || anchor.empty()) return true;
        std::string now(anchor.size(), '\0');
        const ssize_t got = readAt(now.data(), now.size(), anchorAt);
        return got < 0 || (static_cast<size_t>(got) == now.size() && now == anchor);  // a failed look cannot tell
    }

    // After a block was read: the part of it that continues firstBytes.
    void noteBlock() {
        const uint64_t have = firstFrom + firstBytes.size();
        if (have >= kKept || blockStart > have || blockStart + end <= have) return;
        const size_t from = static_cast<size_t>(have - blockStart);
        firstBytes.append(block.get() + from, std::min<size_t>(end - from, static_cast<size_t>(kKept - have)));
    }

    void startReadingAt(uint64_t offset) {
        blockBefore.clear();
        firstBytes.clear();
        firstFrom = offset;
        anchor.clear();
        rewritten = false;
    }

    ~File() {
        if (fd < 0) return;
        if (!pending.empty()) {
            try {
                writeAll(pending);
            } catch (const Failure&) {
                // Closed without a caller to tell: the file keeps its last whole line.
            }
        }
        env->close(fd);
    }

    // Writes `out` whole, or takes back what went out of it, so that the file ends where it did, and
    // throws the system's error.
    void writeAll(const std::string& out) {
        size_t written = 0;
        while (written < out.size()) {
            const ssize_t put = env->write(fd, out.data() + written, out.size() - written);
            if (put >= 0) {
                written += static_cast<size_t>(put);
                continue;
            }
            const int err = errno;
            if (err == EINTR) continue;
            if (written > 0) {
                const off_t at = env->lseek(fd, 0, SEEK_CUR);
                if (at >= static_cast<off_t>(written) && env->ftruncate(fd, at - static_cast<off_t>(written)) == 0) {
                    env->lseek(fd, at - static_cast<off_t>(written), SEEK_SET);
                }
            }
            throwErrno(err);
        }
    }

    // Makes [pos, end) non-empty unless the file has no more bytes now. False at the end, and when
    // `stop` is raised before the bytes come (then `stopped` is set).
    bool fill(uint64_t& reads, const StopDescriptor* stop) {
        while (pos == end) {
            if (stop != nullptr && (stop->raised() || (waitable && !stop->waitReadable(fd)))) {
                stopped = true;
                return false;
            }
            if (rewritten) return false;
            ++reads;
            const ssize_t got = readBlock();
            if (got < 0) throwErrno(errno);
            if (got == 0) return false;  // also where a log that shrank while read now ends
            blockStart += end;
            pos = 0;
            end = static_cast<size_t>(got);
            noteBlock();
            if (anchor.empty() && regular && !gz) {
                anchor = firstBytes;
                anchorAt = firstFrom;
            }
            pos = static_cast<size_t>(lines.passPendingLf(block.get(), block.get() + end) - block.get());
        }
        return true;
    }
};

FileTable::FileTable() : env_(&Env::real()) {}

FileTable::~FileTable() {
    closeAll();
    if (pinnedFd_ >= 0) env_->close(pinnedFd_);
}

void FileTable::pinInput(const std::string& path, int fd, bool gzip) noexcept {
    if (pinnedFd_ >= 0) env_->close(pinnedFd_);
    pinnedPath_ = path;
    pinnedFd_ = fd;
    pinnedGzip_ = gzip;
}

int FileTable::freeFile() const {
    for (int n = 1; n <= kMaxFiles; ++n)
        if (!files_[n]) return n;
    throw Failure(FailureKind::TooManyFiles, "Too many files");
}

FileTable::File& FileTable::get(int number) {
    if (number < 1 || number > kMaxFiles || !files_[number]) badFileNumber();
    return *files_[number];
}

std::unique_ptr<FileTable::File>& FileTable::freeSlot(int number) {
    if (number < 1 || number > kMaxFiles) badFileNumber();
    if (files_[number]) throw Failure(FailureKind::FileAlreadyOpen, "File already open");
    return files_[number];
}

void FileTable::openInput(int number, const std::string& path) {
    auto& slot = freeSlot(number);
    auto file = std::make_unique<File>();
    file->env = env_;
    // Opened without waiting, so that a pipe with nobody writing to it reads as an empty log instead of
    // holding the scan at the open; reading then waits for data as usual.
    if (pinnedFd_ >= 0 && path == pinnedPath_) {
        file->fd = pinnedFd_;
        pinnedFd_ = -1;
        if (pinnedGzip_) {
            file->gz = std::make_unique<GzipReader>(file->fd, *env_);
            file->gz->watchStop(stop_);
            file->gz->onDamage([this, path](const GzipDamage& d) { inputDamage_.push_back({path, d}); });
        }
        if (env_->lseek(file->fd, 0, SEEK_SET) < 0 && errno != ESPIPE) throwErrno(errno);
    } else {
        file->fd = openOrThrow(*env_, path, O_RDONLY | O_NONBLOCK);
    }
    if (env_->makeBlocking(file->fd) != 0) throwErrno(errno);
    // A directory opens for reading here but holds no lines: refuse it at the open, as other systems do.
    struct stat st {};
    if (env_->fstat(file->fd, st) != 0) throwErrno(errno);
    if (S_ISDIR(st.st_mode)) throwErrno(EISDIR);
    file->waitable = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode);
    file->regular = S_ISREG(st.st_mode);
    env_->adviseSequential(file->fd);
    file->block = pageAlignedBlock();
    slot = std::move(file);
}

void FileTable::openOutput(int number, const std::string& path) {
    auto& slot = freeSlot(number);
    auto file = std::make_unique<File>();
    file->env = env_;
    file->fd = openLockedForWriting(*env_, path, false);
    file->mode = File::Mode::Output;
    slot = std::move(file);
}

void FileTable::openAppend(int number, const std::string& path) {
    auto& slot = freeSlot(number);
    auto file = std::make_unique<File>();
    file->env = env_;
    file->fd = openLockedForWriting(*env_, path, true);
    file->mode = File::Mode::Append;
    slot = std::move(file);
}

void FileTable::readLine(int number, std::string& line) {
    File& f = get(number);
    if (f.mode != File::Mode::Input) badFileMode();
    readLineCapped<true>(f, line, kMaxLineBytes);
}

bool FileTable::readLineUpTo(int number, std::string& line, size_t limit) {
    File& f = get(number);
    if (f.mode != File::Mode::Input) badFileMode();
    return readLineCapped<false>(f, line, std::min(limit, kMaxLineBytes));
}

// Keeps the first `cap` bytes of the line (at most kMaxLineBytes); past them the line is read over when
// `ReadPast`, else the read ends there and returns false. Two functions, since the one that reads past
// is the line step's and must stay lean.
template <bool ReadPast>
bool FileTable::readLineCapped(File& f, std::string& line, size_t cap) {
    f.stopped = false;
    // The line keeps its old text when the read fails before a byte of the new one has come.
    if (!f.fill(blockReads_, stop_)) {
        if (f.stopped) {
            line.clear();
            return true;
        }
        throw Failure(FailureKind::PastEnd, "Input past end of file");
    }
    // A read that failed partway left its line's first bytes behind: the next line starts where it ended.
    if (f.lines.inLine()) f.lines.restart(f.blockStart + f.pos, false);
    f.lineUnended = false;
    f.lastLineDropped = 0;
    LineSplitter::Line got;
    for (;;) {
        const char* base = f.block.get();
        const char* next = ReadPast ? f.lines.next(base + f.pos, base + f.end, got)
                                    : f.lines.nextUpTo(base + f.pos, base + f.end, got, cap);
        f.pos = static_cast<size_t>(next - base);
        if (got.ended || got.cut) break;
        // The line goes on in the next block, or it is the last line and has no line end.
        if (!f.fill(blockReads_, stop_)) {
            f.lines.finish(got);
            f.lineUnended = !f.stopped;
            break;
        }
    }
    f.lineStart = got.start;
    line.assign(got.kept);
    f.lastLineDropped = got.length - got.kept.size();
    return !got.cut;
}

bool FileTable::eof(int number) {
    File& f = get(number);
    if (f.mode != File::Mode::Input) badFileMode();
    f.stopped = false;
    return !f.fill(blockReads_, stop_) && !f.stopped;
}

bool FileTable::readCutShort(int number) const noexcept {
    return isOpen(number) && files_[number]->mode == File::Mode::Input && files_[number]->stopped;
}

void FileTable::seekInput(int number, uint64_t offset) {
    File& f = get(number);
    if (f.mode != File::Mode::Input) badFileMode();
    f.pos = f.end = 0;
    f.lines.restart(offset, false);
    f.blockStart = offset;
    f.lineUnended = false;
    f.fdBehind = false;
    f.startReadingAt(offset);
    if (f.gz) {
        // Read up to the offset in blocks, so that the bytes before it are at hand as for any block.
        const uint64_t blockAt = offset > kBlockSize ? offset - kBlockSize : 0;
        f.gz->seek(blockAt);
        f.blockStart = f.gz->position();
        if (f.blockStart < blockAt && stop_ != nullptr && stop_->raised()) return;  // no block: the next read stops
        const ssize_t got = f.readBlock();
        if (got < 0) throwErrno(errno);
        f.end = static_cast<size_t>(got);
        f.noteBlock();
        f.pos = static_cast<size_t>(std::min<uint64_t>(offset - f.blockStart, f.end));
        f.lines.restart(f.blockStart + f.pos, f.pos > 0 && f.block[f.pos - 1] == '\r');
        const char* base = f.block.get();
        f.pos = static_cast<size_t>(f.lines.passPendingLf(base + f.pos, base + f.end) - base);
        return;
    }
    if (offset > 0) {
        char before = 0;
        const ssize_t got = f.readAt(&before, 1, offset - 1);
        if (got < 0) throwErrno(errno);
        f.lines.restart(offset, got == 1 && before == '\r');
    }
    if (f.env->lseek(f.fd, static_cast<off_t>(offset), SEEK_SET) < 0) throwErrno(errno);
}

bool FileTable::skipInput(int number, uint64_t offset, size_t ahead, std::string_view bytes) {
    File& f = get(number);
    if (f.mode != File::Mode::Input || f.gz || f.waitable) return false;
    if (offset < f.blockStart + f.pos) return false;
    f.readSize = std::clamp(ahead + File::kKept, kMinSkipRead, kBlockSize);
    if (offset <= f.blockStart + f.end) {
        f.pos = static_cast<size_t>(offset - f.blockStart);
        f.lines.restart(offset, false);
        return true;
    }
    // The first bytes of the pass come from its first blocks; a skip must not leave them short.
    if (f.firstFrom + f.firstBytes.size() < File::kKept && offset > f.firstFrom + f.firstBytes.size()) return false;
    if (!bytes.empty() && bytes.size() <= kBlockSize) {
        // The bytes before the handed ones give the pass end its fingerprint. Read now, and taken only
        // while the file still holds the pass's content: a log emptied in place later (copytruncate)
        // must not lend its new bytes, and one emptied already may not have held the handed bytes.
        std::string before(static_cast<size_t>(std::min<uint64_t>(File::kKept, offset)), '\0');
        const ssize_t got = f.readAt(before.data(), before.size(), offset - before.size());
        if (got < 0) throwErrno(errno);
        if (static_cast<size_t>(got) != before.size() || !f.stillTheSameContent()) {
            f.rewritten = true;  // the pass reads what its block holds and ends there
            return false;
        }
        std::memcpy(f.block.get(), bytes.data(), bytes.size());
        f.blockStart = offset;
        f.end = bytes.size();
        f.pos = 0;
        f.blockBefore = std::move(before);
        f.fdBehind = true;
        f.lines.restart(offset, false);
        f.lineUnended = false;
        return true;
    }
    if (!f.stillTheSameContent()) {
        f.rewritten = true;  // the pass reads what its block holds and ends there
        return false;
    }
    // The block read here begins with the bytes just before `offset`, so bytesBefore has them; the skipped
    // bytes themselves are never read.
    const size_t back = static_cast<size_t>(std::min<uint64_t>(File::kKept, offset));
    const size_t want = std::min(kBlockSize, back + std::clamp(ahead, File::kKept, kBlockSize - File::kKept));
    if (f.env->lseek(f.fd, static_cast<off_t>(offset - back), SEEK_SET) < 0) throwErrno(errno);
    f.fdBehind = false;
    ssize_t got;
    do {
        got = f.env->read(f.fd, f.block.get(), want);
    } while (got < 0 && errno == EINTR);
    if (got < 0) throwErrno(errno);
    f.blockBefore.clear();
    f.blockStart = offset - back;
    f.end = static_cast<size_t>(got);
    f.pos = std::min(back, f.end);
    f.lines.restart(f.blockStart + f.pos, false);
    f.lineUnended = false;
    return true;
}

void FileTable::expectBytes(int number, uint64_t offset, std::string bytes) {
    File& f = get(number);
    if (f.mode != File::Mode::Input) badFileMode();
    f.anchor = std::move(bytes);
    f.anchorAt = offset;
}

int FileTable::plainInputDescriptor(int number) const noexcept {
    if (!isOpen(number)) return -1;
    const File& f = *files_[number];
    return f.mode == File::Mode::Input && !f.gz && !f.waitable ? f.fd : -1;
}

uint64_t FileTable::plainReadOffset(int number) const noexcept {
    if (!isOpen(number)) return 0;
    const File& f = *files_[number];
    return f.mode == File::Mode::Input && !f.gz ? f.blockStart + f.pos : 0;
}

FileTable::InputFacts FileTable::inputFacts(int number, size_t count) {
    File& f = get(number);
    if (f.mode != File::Mode::Input) badFileMode();
    struct stat st {};
    if (f.env->fstat(f.fd, st) != 0) throwErrno(errno);
    InputFacts facts{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<uint64_t>(st.st_size), std::string(count, '\0')};
    size_t got = 0;
    if (f.gz) {
        GzipReader head(f.fd, *f.env);
        while (got < count) {
            const size_t n = head.read(facts.head.data() + got, count - got);
            if (n == 0) break;
            got += n;
        }
        facts.head.resize(got);
        return facts;
    }
    while (got < count) {
        const ssize_t n = f.env->pread(f.fd, facts.head.data() + got, count - got, got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwErrno(errno);
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    facts.head.resize(got);
    return facts;
}

std::string FileTable::bytesBefore(int number, size_t count) {
    File& f = get(number);
    if (f.mode != File::Mode::Input) badFileMode();
    std::string bytes = f.blockBefore;
    bytes.append(f.block.get(), f.pos);
    if (bytes.size() > count) bytes.erase(0, bytes.size() - count);
    return bytes;
}

std::string FileTable::firstBytesRead(int number, uint64_t& from) {
    File& f = get(number);
    if (f.mode != File::Mode::Input) badFileMode();
    from = f.firstFrom;
    return f.firstBytes;
}

std::optional<uint64_t> FileTable::unendedLineStart(int number) const noexcept {
    if (!isOpen(number) || files_[number]->mode != File::Mode::Input || !files_[number]->lineUnended)
        return std::nullopt;
    return files_[number]->lineStart;
}

void FileTable::writeLine(int number, std::string_view text) {
    File& f = get(number);
    if (f.mode == File::Mode::Input) badFileMode();
    if (f.gather > 0) {
        f.pending.append(text);
        f.pending.append("\r\n");
        if (f.pending.size() < f.gather) return;
        std::string out = std::move(f.pending);
        f.pending.clear();
        f.writeAll(out);
        return;
    }
    std::string& out = f.lineOut;
    out.assign(text);
    out.append("\r\n");
    f.writeAll(out);
}

void FileTable::gatherOutput(int number, size_t bytes) {
    File& f = get(number);
    if (f.mode == File::Mode::Input) badFileMode();
    f.gather = bytes;
}

void FileTable::close(int number) {
    File& f = get(number);
    if (!f.pending.empty()) {
        std::string out = std::move(f.pending);
        f.pending.clear();
        try {
            f.writeAll(out);
        } catch (const Failure&) {
            f.env->close(f.fd);  // the number is free whatever the write reports
            f.fd = -1;
            files_[number].reset();
            throw;
        }
    }
    const int fd = f.fd;
    Env& env = *f.env;
    f.fd = -1;
    files_[number].reset();  // the number is free whatever close reports: the descriptor is gone
    if (env.close(fd) != 0 && errno != EINTR) throwErrno(errno);
}

void FileTable::closeAll() noexcept {
    for (auto& file : files_) file.reset();
}

bool FileTable::isOpen(int number) const noexcept {
    return number >= 1 && number <= kMaxFiles && files_[number] != nullptr;
}

uint64_t FileTable::lastLineDropped(int number) const noexcept {
    if (!isOpen(number) || files_[number]->mode != File::Mode::Input) return 0;
    return files_[number]->lastLineDropped;
}

uint64_t FileTable::bytesRead(int number) const noexcept {
    if (!isOpen(number) || files_[number]->mode != File::Mode::Input) return 0;
    const File& f = *files_[number];
    if (f.gz) return f.gz->position() - (f.end - f.pos);
    if (f.fdBehind) return f.blockStart + f.pos;  // the block was handed over, not read
    // The system's offset is past the whole block; what the block still holds has not been handed out.
    // A stream has no offset to ask for: its blocks are counted as they come.
    if (f.waitable) return f.blockStart + f.pos;
    const off_t offset = f.env->lseek(f.fd, 0, SEEK_CUR);
    if (offset < 0) return 0;
    return static_cast<uint64_t>(offset) - (f.end - f.pos);
}

}  // namespace vigilog
