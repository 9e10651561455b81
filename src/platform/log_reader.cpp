#include "platform/log_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/failure.h"
#include "platform/stop_descriptor.h"

namespace vigilog {

namespace {

constexpr size_t kBlockSize = LogReader::kBlockSize;  // large blocks keep the system calls few
constexpr size_t kMinSkipRead = size_t{16} << 10;     // the smallest read once lines are skipped

// Whether a read of `fd` would return at once.
bool readableNow(int fd) noexcept {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;  // an error too: the read names it
}

}  // namespace

void LogReader::PageFree::operator()(char* p) const noexcept { std::free(p); }

LogReader::LogReader(SequentialFile file, const StopDescriptor* stop, std::function<void(const GzipDamage&)> damaged)
    : file_(std::move(file)), at_(file_.randomAccess()), stop_(stop) {
    if (file_.compressed()) {
        gz_ = std::make_unique<GzipReader>(at_);
        gz_->watchStop(stop_);
        if (damaged) gz_->onDamage(std::move(damaged));
    }
    // A file handed over after a look at it is read from its start too.
    if (file_.seek(0) < 0 && errno != ESPIPE) throwErrno(errno);
    // Opened without waiting, so that a pipe with nobody writing to it reads as an empty log instead of
    // holding the scan at the open; reading then waits for data as usual.
    if (!file_.makeBlocking()) throwErrno(errno);
    // A directory opens for reading but holds no lines: refuse it at the open, as other systems do.
    FileSnapshot facts;
    if (!file_.facts(facts)) throwErrno(errno);
    if (facts.directory) throwErrno(EISDIR);
    waitable_ = facts.waitable;
    regular_ = facts.regular;
    file_.adviseSequential();
    // The kernel copies into a page-aligned buffer several times faster than into one a few bytes past a
    // page start, so the block's alignment is not left to the allocator.
    const long page = ::sysconf(_SC_PAGESIZE);
    const size_t align = page > 0 ? static_cast<size_t>(page) : 4096;
    void* p = nullptr;
    // A Failure, so that an open short of memory goes through the open's retries like any failed open.
    if (::posix_memalign(&p, align, kBlockSize) != 0) throw Failure(FailureKind::OutOfMemory, "Out of memory");
    block_.reset(static_cast<char*>(p));
}

LogReader::~LogReader() = default;

ssize_t LogReader::readBlock() {
    if (fileBehind_) {
        if (file_.seek(blockStart_ + end_) < 0) throwErrno(errno);
        fileBehind_ = false;
    }
    // The block's last bytes go before the next one; at the end of the file they stay where they are.
    const std::string before = blockBefore_;
    if (end_ > 0) {
        const size_t keep = std::min(end_, kKept);
        blockBefore_.append(block_.get() + end_ - keep, keep);
        if (blockBefore_.size() > kKept) blockBefore_.erase(0, blockBefore_.size() - kKept);
    }
    ssize_t got = gz_ ? static_cast<ssize_t>(gz_->read(block_.get(), kBlockSize)) : file_.read(block_.get(), readSize_);
    if (got > 0 && !stillTheSameContent()) {
        rewritten_ = true;
        if (file_.seekBy(-static_cast<int64_t>(got)) < 0) throwErrno(errno);
        got = 0;
    }
    if (got <= 0) blockBefore_ = before;
    return got;
}

bool LogReader::stillTheSameContent() const {
    if (!regular_ || gz_ || anchor_.empty()) return true;
    std::string now(anchor_.size(), '\0');
    const ssize_t got = at_.read(anchorAt_, now.data(), now.size());
    return got < 0 || (static_cast<size_t>(got) == now.size() && now == anchor_);  // a failed look cannot tell
}

// After a block was read: the part of it that continues firstBytes_.
void LogReader::noteBlock() {
    const uint64_t have = firstFrom_ + firstBytes_.size();
    if (have >= kKept || blockStart_ > have || blockStart_ + end_ <= have) return;
    const size_t from = static_cast<size_t>(have - blockStart_);
    firstBytes_.append(block_.get() + from, std::min<size_t>(end_ - from, static_cast<size_t>(kKept - have)));
}

void LogReader::startReadingAt(uint64_t offset) {
    blockBefore_.clear();
    firstBytes_.clear();
    firstFrom_ = offset;
    anchor_.clear();
    rewritten_ = false;
}

// Makes [pos_, end_) non-empty unless the file has no more bytes now. False at the end, and when the stop
// is raised before the bytes come (then stopped_ is set).
bool LogReader::fill(uint64_t& reads) {
    while (pos_ == end_) {
        if (waitable_ && beforeWait_ && !readableNow(file_.descriptor())) beforeWait_();
        if (stop_ != nullptr && (stop_->raised() || (waitable_ && !stop_->waitReadable(file_.descriptor())))) {
            stopped_ = true;
            return false;
        }
        if (rewritten_) return false;
        ++reads;
        const ssize_t got = readBlock();
        if (got < 0) throwErrno(errno);
        if (got == 0) return false;  // also where a log that shrank while read now ends
        blockStart_ += end_;
        pos_ = 0;
        end_ = static_cast<size_t>(got);
        noteBlock();
        if (anchor_.empty() && regular_ && !gz_) {
            anchor_ = firstBytes_;
            anchorAt_ = firstFrom_;
        }
        pos_ = static_cast<size_t>(lines_.passPendingLf(block_.get(), block_.get() + end_) - block_.get());
    }
    return true;
}

void LogReader::readLine(std::string& line, uint64_t& blockReads) {
    readLineCapped<true>(line, kMaxLineBytes, blockReads);
}

bool LogReader::readLineUpTo(std::string& line, size_t limit, uint64_t& blockReads) {
    return readLineCapped<false>(line, std::min(limit, kMaxLineBytes), blockReads);
}

// Keeps the first `cap` bytes of the line (at most kMaxLineBytes); past them the line is read over when
// `ReadPast`, else the read ends there and returns false. Two functions, since the one that reads past
// is the line step's and must stay lean.
template <bool ReadPast>
bool LogReader::readLineCapped(std::string& line, size_t cap, uint64_t& blockReads) {
    stopped_ = false;
    // The line keeps its old text when the read fails before a byte of the new one has come.
    if (!fill(blockReads)) {
        if (stopped_) {
            line.clear();
            return true;
        }
        throw Failure(FailureKind::PastEnd, "Input past end of file");
    }
    // A read that failed partway left its line's first bytes behind: the next line starts where it ended.
    if (lines_.inLine()) lines_.restart(blockStart_ + pos_, false);
    lineUnended_ = false;
    lastLineDropped_ = 0;
    LineSplitter::Line got;
    for (;;) {
        const char* base = block_.get();
        const char* next =
            ReadPast ? lines_.next(base + pos_, base + end_, got) : lines_.nextUpTo(base + pos_, base + end_, got, cap);
        pos_ = static_cast<size_t>(next - base);
        if (got.ended || got.cut) break;
        // The line goes on in the next block, or it is the last line and has no line end.
        if (!fill(blockReads)) {
            lines_.finish(got);
            lineUnended_ = !stopped_;
            break;
        }
    }
    lineStart_ = got.start;
    line.assign(got.kept);
    lastLineDropped_ = got.length - got.kept.size();
    return !got.cut;
}

void LogReader::seek(uint64_t offset) {
    pos_ = end_ = 0;
    lines_.restart(offset, false);
    blockStart_ = offset;
    lineUnended_ = false;
    fileBehind_ = false;
    startReadingAt(offset);
    if (gz_) {
        // Read up to the offset in blocks, so that the bytes before it are at hand as for any block.
        const uint64_t blockAt = offset > kBlockSize ? offset - kBlockSize : 0;
        gz_->seek(blockAt);
        blockStart_ = gz_->position();
        if (blockStart_ < blockAt && stop_ != nullptr && stop_->raised()) return;  // no block: the next read stops
        const ssize_t got = readBlock();
        if (got < 0) throwErrno(errno);
        end_ = static_cast<size_t>(got);
        noteBlock();
        pos_ = static_cast<size_t>(std::min<uint64_t>(offset - blockStart_, end_));
        lines_.restart(blockStart_ + pos_, pos_ > 0 && block_[pos_ - 1] == '\r');
        const char* base = block_.get();
        pos_ = static_cast<size_t>(lines_.passPendingLf(base + pos_, base + end_) - base);
        return;
    }
    if (offset > 0) {
        char before = 0;
        const ssize_t got = at_.read(offset - 1, &before, 1);
        if (got < 0) throwErrno(errno);
        lines_.restart(offset, got == 1 && before == '\r');
    }
    if (file_.seek(offset) < 0) throwErrno(errno);
}

bool LogReader::skipTo(uint64_t offset, size_t ahead, std::string_view bytes, bool bytesChecked) {
    if (offset < blockStart_ + pos_) return false;
    // A gzip file and a stream have no offsets to read at: only what the block holds can be gone past,
    // and their reads stay whole blocks.
    const bool withinBlockOnly = gz_ || waitable_;
    if (withinBlockOnly && offset > blockStart_ + end_) return false;
    if (!withinBlockOnly) readSize_ = std::clamp(ahead + kKept, kMinSkipRead, kBlockSize);
    if (offset <= blockStart_ + end_) {
        pos_ = static_cast<size_t>(offset - blockStart_);
        lines_.restart(offset, false);
        return true;
    }
    // The first bytes of the pass come from its first blocks; a skip must not leave them short.
    if (firstFrom_ + firstBytes_.size() < kKept && offset > firstFrom_ + firstBytes_.size()) return false;
    if (!bytes.empty() && bytes.size() <= kBlockSize) {
        // The bytes before the handed ones give the pass end its fingerprint. Read now, and taken only
        // while the file still holds the pass's content: a log emptied in place later (copytruncate)
        // must not lend its new bytes, and one emptied already may not have held the handed bytes.
        std::string before(static_cast<size_t>(std::min<uint64_t>(kKept, offset)), '\0');
        const ssize_t got = at_.read(offset - before.size(), before.data(), before.size());
        if (got < 0) throwErrno(errno);
        if (static_cast<size_t>(got) != before.size() || (!bytesChecked && !stillTheSameContent())) {
            rewritten_ = true;  // the pass reads what its block holds and ends there
            return false;
        }
        std::memcpy(block_.get(), bytes.data(), bytes.size());
        blockStart_ = offset;
        end_ = bytes.size();
        pos_ = 0;
        blockBefore_ = std::move(before);
        fileBehind_ = true;
        lines_.restart(offset, false);
        lineUnended_ = false;
        return true;
    }
    if (!stillTheSameContent()) {
        rewritten_ = true;  // the pass reads what its block holds and ends there
        return false;
    }
    // The block read here begins with the bytes just before `offset`, so bytesBefore has them; the skipped
    // bytes themselves are never read.
    const size_t back = static_cast<size_t>(std::min<uint64_t>(kKept, offset));
    const size_t want = std::min(kBlockSize, back + std::clamp(ahead, kKept, kBlockSize - kKept));
    if (file_.seek(offset - back) < 0) throwErrno(errno);
    fileBehind_ = false;
    const ssize_t got = file_.read(block_.get(), want);
    if (got < 0) throwErrno(errno);
    blockBefore_.clear();
    blockStart_ = offset - back;
    end_ = static_cast<size_t>(got);
    pos_ = std::min(back, end_);
    lines_.restart(blockStart_ + pos_, false);
    lineUnended_ = false;
    return true;
}

void LogReader::expectBytes(uint64_t offset, std::string bytes) {
    anchor_ = std::move(bytes);
    anchorAt_ = offset;
}

std::optional<RandomAccessFile> LogReader::alongside() const {
    if (gz_ || waitable_) return std::nullopt;
    return at_;
}

LogReader::Facts LogReader::facts(size_t count) {
    FileSnapshot now;
    if (!at_.facts(now)) throwErrno(errno);
    Facts facts{now.device, now.inode, now.size, std::string(count, '\0')};
    size_t got = 0;
    if (gz_) {
        GzipReader head(at_);
        while (got < count) {
            const size_t n = head.read(facts.head.data() + got, count - got);
            if (n == 0) break;
            got += n;
        }
        facts.head.resize(got);
        return facts;
    }
    while (got < count) {
        const ssize_t n = at_.read(got, facts.head.data() + got, count - got);
        if (n < 0) throwErrno(errno);
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    facts.head.resize(got);
    return facts;
}

std::string LogReader::bytesBefore(size_t count) const {
    std::string bytes = blockBefore_;
    bytes.append(block_.get(), pos_);
    if (bytes.size() > count) bytes.erase(0, bytes.size() - count);
    return bytes;
}

std::string LogReader::firstBytesRead(uint64_t& from) const {
    from = firstFrom_;
    return firstBytes_;
}

std::optional<uint64_t> LogReader::unendedLineStart() const noexcept {
    if (!lineUnended_) return std::nullopt;
    return lineStart_;
}

uint64_t LogReader::bytesRead() const noexcept {
    if (gz_) return gz_->position() - (end_ - pos_);
    if (fileBehind_) return blockStart_ + pos_;  // the block was handed over, not read
    // The system's offset is past the whole block; what the block still holds has not been handed out.
    // A stream has no offset to ask for: its blocks are counted as they come.
    if (waitable_) return blockStart_ + pos_;
    const int64_t offset = file_.position();
    if (offset < 0) return 0;
    return static_cast<uint64_t>(offset) - (end_ - pos_);
}

}  // namespace vigilog
