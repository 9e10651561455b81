#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/gzip_file.h"
#include "platform/line_splitter.h"

namespace vigilog {

class StopDescriptor;

// Reads one log line by line, in large blocks: a line ends at LF, CR LF or a lone CR, its bytes kept as
// they are. It knows where it stands in the file, the bytes a pass's fingerprints are made of, how to go
// past lines it is told need no reading, and the stop that cuts a read short. A compressed file is read
// through its decompressor, its offsets counting uncompressed bytes. Failures throw Failure.
class LogReader {
public:
    static constexpr size_t kBlockSize = size_t{1} << 20;                 // input is read in blocks of this size
    static constexpr size_t kMaxLineBytes = LineSplitter::kMaxLineBytes;  // a longer line keeps only its first bytes

    // `file` is read from its start. A folder is refused (EISDIR). `stop` (null: never) is looked at before
    // each block, and a pipe, FIFO, character device or socket waits for its bytes and the stop at once.
    // `damaged` is told what a compressed file could not give to its end, once.
    LogReader(SequentialFile file, const StopDescriptor* stop, std::function<void(const GzipDamage&)> damaged = {});
    ~LogReader();
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    // The next line without its line end into `line` (its buffer is reused); the last line may lack a
    // line end. Reading past the end throws. Of a line longer than kMaxLineBytes only the first
    // kMaxLineBytes are kept; the rest is read past. `blockReads` counts the blocks asked of the system.
    void readLine(std::string& line, uint64_t& blockReads);
    // As readLine when the line holds at most `limit` (up to kMaxLineBytes) bytes, and returns true. A
    // longer line is not read past: false, with its first `limit` bytes in `line`.
    bool readLineUpTo(std::string& line, size_t limit, uint64_t& blockReads);
    // How many bytes of the line read last were read past and not kept.
    uint64_t lastLineDropped() const noexcept { return lastLineDropped_; }
    bool atEnd(uint64_t& blockReads) {
        stopped_ = false;
        if (pos_ != end_) return false;  // the usual answer, without a call: asked before every line
        return !fill(blockReads) && !stopped_;
    }
    // Run before a read of a pipe, FIFO, character device or socket that would wait for its bytes, so that
    // what waits elsewhere on a quiet stream can go out meanwhile.
    void beforeWaiting(std::function<void()> hook) { beforeWait_ = std::move(hook); }
    // The last readLine or atEnd was cut short by the stop: its line is not to be judged.
    bool stopped() const noexcept { return stopped_; }

    struct Facts {
        uint64_t device = 0, inode = 0, size = 0;
        std::string head;
    };
    // The device, inode and size of the file opened (whatever its name is meanwhile), and up to `count`
    // of its first bytes, uncompressed for a gzip file.
    Facts facts(size_t count);
    // Up to `count` (at most 4096) of the bytes just before what has been handed out so far, as they were
    // read: fewer near the file's start or the offset reading began at.
    std::string bytesBefore(size_t count) const;
    // The file's first bytes as they were read, from `from` (where reading began) up to byte 4096 at most.
    std::string firstBytesRead(uint64_t& from) const;
    // Where the line read last began, when it ended at the end of the file without a line end.
    std::optional<uint64_t> unendedLineStart() const noexcept;

    // Reading goes on at byte `offset`, as if the lines before it had been read: when the byte before it
    // is a CR, an LF at `offset` still belongs to that line. An offset past the end reads as the end.
    void seek(uint64_t offset);
    // The regular file's bytes at `offset` are `bytes` as reading goes on. Once they are not, the file has
    // been emptied and written again in place, and reading ends there. Without this the first bytes read
    // are the ones checked.
    void expectBytes(uint64_t offset, std::string bytes);
    // Goes on reading at `offset`, a line start at or after the read position of a plain regular file, as
    // if the lines between had been read; the bytes before it stay at hand for bytesBefore. Past the
    // block, the next read asks for about `ahead` bytes, or `bytes` are those (the file's bytes from
    // `offset` on, read by whoever planned the skip) and no read is made for them. False, with nothing
    // moved, where that cannot be done (a position behind; of a gzip file or a stream, one past the block).
    // `bytesChecked`: the file was seen to hold the pass's content (holdsItsContent) after `bytes` were
    // read, so no look is made for them.
    bool skipTo(uint64_t offset, size_t ahead, std::string_view bytes = {}, bool bytesChecked = false);
    // Whether the regular file still holds the content the pass began reading (not emptied and written
    // again in place): one read of its first bytes read.
    bool holdsItsContent() const { return stillTheSameContent(); }
    // The bytes read and not yet handed out, which start at lineOffset(): those a pass that cannot read
    // its log at offsets (a gzip file, a stream) may judge ahead. Valid until the next read.
    std::string_view heldBytes() const noexcept { return {block_.get() + pos_, end_ - pos_}; }
    // The offset of the next byte readLine hands out, counted in the bytes it hands out (uncompressed
    // for a gzip file, from the first byte read for a stream).
    uint64_t lineOffset() const noexcept { return blockStart_ + pos_; }
    // The file read at offsets, for those that read parts of it alongside: only a plain regular file
    // read from its own bytes (not gzip, not a stream).
    std::optional<RandomAccessFile> alongside() const;
    // The offset of the next byte readLine hands out, without asking the system; 0 for a gzip file.
    uint64_t readOffset() const noexcept { return gz_ ? 0 : blockStart_ + pos_; }
    // The bytes handed out so far (0 when the file cannot tell).
    uint64_t bytesRead() const noexcept;

private:
    template <bool ReadPast>
    bool readLineCapped(std::string& line, size_t cap, uint64_t& blockReads);
    ssize_t readBlock();
    bool stillTheSameContent() const;
    void noteBlock();
    void startReadingAt(uint64_t offset);
    bool fill(uint64_t& reads);

    struct PageFree {
        void operator()(char* p) const noexcept;
    };

    SequentialFile file_;
    RandomAccessFile at_;
    const StopDescriptor* stop_;
    std::function<void()> beforeWait_;

    // Bytes [pos_, end_) of `block_` are read but not yet handed out.
    std::unique_ptr<char[], PageFree> block_;
    size_t pos_ = 0;
    size_t end_ = 0;
    LineSplitter lines_;            // where the lines of the block end, and a CR at its end
    uint64_t lastLineDropped_ = 0;  // the bytes of the line read last that were read past, not kept
    uint64_t blockStart_ = 0;       // the file offset of block_[0]
    uint64_t lineStart_ = 0;        // where the line read last began
    bool lineUnended_ = false;      // ... and it ended at the file's end without a line end
    bool waitable_ = false;         // a pipe, FIFO, character device or socket: a read may wait for ever
    bool regular_ = false;          // a regular file, which can be emptied and written again under the read
    // What one read asks for: a whole block, or, once the pass goes past lines unread, about what it
    // reads before its next skip, so that the bytes it skips are never read at all.
    size_t readSize_ = kBlockSize;
    // Bytes the file held at `anchorAt_` when the pass began reading it. A block read while they are no
    // longer there comes from another content (a log copied and emptied in place): it is not used, and
    // the read ends where the old content did.
    std::string anchor_;
    uint64_t anchorAt_ = 0;
    bool rewritten_ = false;
    bool fileBehind_ = false;  // after a skip handed its bytes over: the file still stands where it was
    bool stopped_ = false;     // the last read was cut short by the stop

    // A gzip file is read through its decompressor, with no offsets of its own to go back to.
    std::unique_ptr<GzipReader> gz_;
    // What the pass has read, for the fingerprints of its end: the last bytes of the block before this
    // one, and the first bytes of the file from where reading began (firstFrom_) up to kKept.
    static constexpr size_t kKept = 4096;
    std::string blockBefore_;
    uint64_t firstFrom_ = 0;
    std::string firstBytes_;
};

}  // namespace vigilog
