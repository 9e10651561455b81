#include "platform/file_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/failure.h"

namespace vigilog {

namespace {

// Large blocks keep the system calls few: a 1 GB log takes about a thousand reads.
constexpr size_t kBlockSize = FileTable::kBlockSize;

[[noreturn]] void badFileNumber() { throw Failure(failure_number::kBadFileNumber, "Bad file name or number"); }
[[noreturn]] void badFileMode() { throw Failure(failure_number::kBadFileMode, "Bad file mode"); }

int openOrThrow(const std::string& path, int flags) {
    // The system would open the part before the NUL, a file other than the one named.
    if (path.find('\0') != std::string::npos) throw Failure(failure_number::kInvalidArgument, "path holds a NUL byte");
    for (;;) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EINTR) throwErrno(errno);
    }
}

// The first CR or LF in [p, end), or end. One pass for both bytes: a search per byte kind would read
// every line twice in a file of CR LF lines. Wide registers where the processor has them.
const char* findLineEndPlain(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
        if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
        p += 16;
    }
#endif
    while (p < end && *p != '\r' && *p != '\n') ++p;
    return p;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) const char* findLineEndWide(const char* p, const char* end) noexcept {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    while (end - p >= 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const unsigned hits = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, cr), _mm256_cmpeq_epi8(bytes, lf))));
        if (hits != 0) return p + __builtin_ctz(hits);
        p += 32;
    }
    return findLineEndPlain(p, end);
}

const bool kHasWideRegisters = __builtin_cpu_supports("avx2");

const char* findLineEnd(const char* p, const char* end) noexcept {
    return kHasWideRegisters ? findLineEndWide(p, end) : findLineEndPlain(p, end);
}
#else
const char* findLineEnd(const char* p, const char* end) noexcept { return findLineEndPlain(p, end); }
#endif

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
    if (::posix_memalign(&p, align, kBlockSize) != 0) throw Failure(failure_number::kOutOfMemory, "Out of memory");
    return std::unique_ptr<char[], PageFree>(static_cast<char*>(p));
}

}  // namespace

struct FileTable::File {
    enum class Mode { Input, Output, Append };

    int fd = -1;
    Mode mode = Mode::Input;

    // Input: bytes [pos, end) of `block` are read but not yet handed out.
    std::unique_ptr<char[], PageFree> block;
    size_t pos = 0;
    size_t end = 0;
    bool skipLf = false;           // the last line ended at a CR at the block's end; an LF after it belongs to it
    uint64_t lastLineDropped = 0;  // the bytes of the line read last that were read past, not kept
    uint64_t blockStart = 0;       // the file offset of block[0]
    uint64_t lineStart = 0;        // where the line read last began
    bool lineUnended = false;      // ... and it ended at the file's end without a line end

    std::string lineOut;  // output: the line with its CR LF, built here so that it goes out in one write

    ~File() {
        if (fd >= 0) ::close(fd);
    }

    // Makes [pos, end) non-empty unless the file has no more bytes now. False at the end.
    bool fill(uint64_t& reads) {
        while (pos == end) {
            ++reads;
            ssize_t got;
            do {
                got = ::read(fd, block.get(), kBlockSize);
            } while (got < 0 && errno == EINTR);
            if (got < 0) throwErrno(errno);
            if (got == 0) return false;  // also where a log that shrank while read now ends
            blockStart += end;
            pos = 0;
            end = static_cast<size_t>(got);
            if (skipLf) {
                skipLf = false;
                if (block[0] == '\n') pos = 1;
            }
        }
        return true;
    }
};

FileTable::FileTable() = default;

FileTable::~FileTable() {
    closeAll();
    if (pinnedFd_ >= 0) ::close(pinnedFd_);
}

void FileTable::pinInput(const std::string& path, int fd) noexcept {
    if (pinnedFd_ >= 0) ::close(pinnedFd_);
    pinnedPath_ = path;
    pinnedFd_ = fd;
}

int FileTable::freeFile() const {
    for (int n = 1; n <= kMaxFiles; ++n)
        if (!files_[n]) return n;
    throw Failure(failure_number::kTooManyFiles, "Too many files");
}

FileTable::File& FileTable::get(int number) {
    if (number < 1 || number > kMaxFiles || !files_[number]) badFileNumber();
    return *files_[number];
}

std::unique_ptr<FileTable::File>& FileTable::freeSlot(int number) {
    if (number < 1 || number > kMaxFiles) badFileNumber();
    if (files_[number]) throw Failure(failure_number::kFileAlreadyOpen, "File already open");
    return files_[number];
}

void FileTable::openInput(int number, const std::string& path) {
    auto& slot = freeSlot(number);
    auto file = std::make_unique<File>();
    // Opened without waiting, so that a pipe with nobody writing to it reads as an empty log instead of
    // holding the scan at the open; reading then waits for data as usual.
    if (pinnedFd_ >= 0 && path == pinnedPath_) {
        file->fd = pinnedFd_;
        pinnedFd_ = -1;
        if (::lseek(file->fd, 0, SEEK_SET) < 0 && errno != ESPIPE) throwErrno(errno);
    } else {
        file->fd = openOrThrow(path, O_RDONLY | O_NONBLOCK);
    }
    const int flags = ::fcntl(file->fd, F_GETFL);
    if (flags < 0 || ::fcntl(file->fd, F_SETFL, flags & ~O_NONBLOCK) != 0) throwErrno(errno);
    // A directory opens for reading here but holds no lines: refuse it at the open, as other systems do.
    struct stat st {};
    if (::fstat(file->fd, &st) != 0) throwErrno(errno);
    if (S_ISDIR(st.st_mode)) throwErrno(EISDIR);
    ::posix_fadvise(file->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    file->block = pageAlignedBlock();
    slot = std::move(file);
}

void FileTable::openOutput(int number, const std::string& path) {
    auto& slot = freeSlot(number);
    auto file = std::make_unique<File>();
    file->fd = openOrThrow(path, O_WRONLY | O_CREAT | O_TRUNC);
    file->mode = File::Mode::Output;
    slot = std::move(file);
}

void FileTable::openAppend(int number, const std::string& path) {
    auto& slot = freeSlot(number);
    auto file = std::make_unique<File>();
    file->fd = openOrThrow(path, O_WRONLY | O_CREAT | O_APPEND);
    file->mode = File::Mode::Append;
    slot = std::move(file);
}

void FileTable::readLine(int number, std::string& line) {
    File& f = get(number);
    if (f.mode != File::Mode::Input) badFileMode();
    // The line keeps its old text when the read fails before a byte of the new one has come.
    if (!f.fill(blockReads_)) throw Failure(failure_number::kPastEnd, "Input past end of file");
    f.lineStart = f.blockStart + f.pos;
    f.lineUnended = false;
    line.clear();
    f.lastLineDropped = 0;
    for (;;) {
        const char* base = f.block.get();
        const size_t stop = static_cast<size_t>(findLineEnd(base + f.pos, base + f.end) - base);
        const size_t piece = stop - f.pos;
        // Past the cap the bytes are read over, not held: one huge line must not take the memory.
        const size_t room = kMaxLineBytes - line.size();
        if (piece <= room) {
            line.append(base + f.pos, piece);
        } else {
            line.append(base + f.pos, room);
            f.lastLineDropped += piece - room;
        }
        if (stop == f.end) {
            // The line goes on in the next block, or it is the last line and has no line end.
            f.pos = f.end;
            if (!f.fill(blockReads_)) {
                f.lineUnended = true;
                return;
            }
            continue;
        }
        f.pos = stop + 1;
        if (base[stop] == '\r') {
            if (f.pos < f.end) {
                if (base[f.pos] == '\n') ++f.pos;
            } else {
                f.skipLf = true;
            }
        }
        return;
    }
}

bool FileTable::eof(int number) {
    File& f = get(number);
    if (f.mode != File::Mode::Input) badFileMode();
    return !f.fill(blockReads_);
}

void FileTable::seekInput(int number, uint64_t offset) {
    File& f = get(number);
    if (f.mode != File::Mode::Input) badFileMode();
    f.pos = f.end = 0;
    f.skipLf = false;
    f.blockStart = offset;
    f.lineUnended = false;
    if (offset > 0) {
        char before = 0;
        ssize_t got;
        do {
            got = ::pread(f.fd, &before, 1, static_cast<off_t>(offset - 1));
        } while (got < 0 && errno == EINTR);
        if (got < 0) throwErrno(errno);
        f.skipLf = got == 1 && before == '\r';
    }
    if (::lseek(f.fd, static_cast<off_t>(offset), SEEK_SET) < 0) throwErrno(errno);
}

FileTable::InputFacts FileTable::inputFacts(int number, size_t count) {
    File& f = get(number);
    if (f.mode != File::Mode::Input) badFileMode();
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) throwErrno(errno);
    InputFacts facts{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<uint64_t>(st.st_size), std::string(count, '\0')};
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(f.fd, facts.head.data() + got, count - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwErrno(errno);
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    facts.head.resize(got);
    return facts;
}

std::optional<uint64_t> FileTable::unendedLineStart(int number) const noexcept {
    if (!isOpen(number) || files_[number]->mode != File::Mode::Input || !files_[number]->lineUnended)
        return std::nullopt;
    return files_[number]->lineStart;
}

void FileTable::writeLine(int number, std::string_view text) {
    File& f = get(number);
    if (f.mode == File::Mode::Input) badFileMode();
    std::string& out = f.lineOut;
    out.assign(text);
    out.append("\r\n");
    size_t written = 0;
    while (written < out.size()) {
        const ssize_t put = ::write(f.fd, out.data() + written, out.size() - written);
        if (put >= 0) {
            written += static_cast<size_t>(put);
            continue;
        }
        const int err = errno;
        if (err == EINTR) continue;
        if (written > 0) {
            // Take the part of the line back, so that the file ends with its last whole line.
            const off_t at = ::lseek(f.fd, 0, SEEK_CUR);
            if (at >= static_cast<off_t>(written) && ::ftruncate(f.fd, at - static_cast<off_t>(written)) == 0) {
                ::lseek(f.fd, at - static_cast<off_t>(written), SEEK_SET);
            }
        }
        throwErrno(err);
    }
}

void FileTable::close(int number) {
    File& f = get(number);
    const int fd = f.fd;
    f.fd = -1;
    files_[number].reset();  // the number is free whatever close reports: the descriptor is gone
    if (::close(fd) != 0 && errno != EINTR) throwErrno(errno);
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
    // The system's offset is past the whole block; what the block still holds has not been handed out.
    const off_t offset = ::lseek(f.fd, 0, SEEK_CUR);
    if (offset < 0) return 0;
    return static_cast<uint64_t>(offset) - (f.end - f.pos);
}

}  // namespace vigilog
