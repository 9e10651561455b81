#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gzip_file.h"
#include "platform/log_reader.h"
#include "platform/result_writer.h"
#include "platform/stop_descriptor.h"

namespace vigilog {

class Env;

// Sequential text files known by small numbers, as the system has always used them: each number an open
// LogReader or ResultWriter. Text is bytes. Every failure throws Failure with the system's error number
// and description; a number outside 1..255 or one that names no open file throws "Bad file name or
// number", opening a number in use "File already open", reading a file opened for writing (or the other
// way round) "Bad file mode".
class FileTable {
public:
    static constexpr int kMaxFiles = 255;
    static constexpr size_t kBlockSize = LogReader::kBlockSize;
    static constexpr size_t kMaxLineBytes = LogReader::kMaxLineBytes;  // a longer line keeps only its first bytes

    FileTable();   // through the system's own calls (Env::real())
    ~FileTable();  // closes what is still open
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;

    // Files opened from now on go through `env` (a test's, to make chosen calls fail; one that hands over
    // a file already looked at); a file already open stays with the Env it was opened through. `env`
    // must outlive the files opened through it.
    void useEnv(Env& env) noexcept { env_ = &env; }

    // The lowest number that no open file uses (1 when nothing is open).
    int freeFile() const;

    // A path holding a NUL byte opens nothing and fails with error 22, "path holds a NUL byte".
    // Open for reading (the file must exist; it is not locked, so its writer can go on writing),
    // for output (created, or emptied) or for append (created, or extended).
    void openInput(int number, const std::string& path);
    // What the compressed inputs could not read to their end (damaged, or cut short), with the path each
    // was opened as, since the last call: taken, so that each is told once.
    struct InputDamage {
        std::string path;
        GzipDamage damage;
    };
    std::vector<InputDamage> takeInputDamage() { return std::exchange(inputDamage_, {}); }
    // Output empties the file, append extends it; both hold an exclusive lock on it until the close,
    // and fail with EWOULDBLOCK, at once, while another open of it holds one.
    void openOutput(int number, const std::string& path);
    void openAppend(int number, const std::string& path);
    // A result file that is none: its number is in use, and what is written to it goes nowhere.
    void openNowhere(int number);

    // The reader of the input file `number`, for what a pass does beyond reading lines (going past the
    // lines it need not read, handing the file to those that read it alongside); null when `number`
    // names no open input file.
    LogReader* input(int number) noexcept;

    // As LogReader::readLine: the next line without its line end into `line` (its buffer is reused).
    // Inline, as eof is: the line step asks both once a line.
    void readLine(int number, std::string& line) { reader(number).readLine(line, blockReads_); }
    // As LogReader::readLineUpTo.
    bool readLineUpTo(int number, std::string& line, size_t limit);
    // How many bytes of the line readLine gave last were read past and not kept (0 when it was whole, or
    // for a number that names no open input file).
    uint64_t lastLineDropped(int number) const noexcept;
    bool eof(int number) { return reader(number).atEnd(blockReads_); }

    // From now on files opened look at `stop` (null: never) before each block, and a read of a pipe,
    // FIFO, character device or socket waits for its bytes and the stop at once. A read that the stop
    // cuts short returns early, and readStopped() tells so: eof() gives false, readLine() a line that is
    // not whole (or empty), and neither is to be judged.
    void watchStop(const StopDescriptor* stop) noexcept { stop_ = stop; }
    // Whether the last readLine, readLineUpTo or eof of the input file `number` was cut short by the stop.
    // Asked two or three times a line: until the stop is raised, no read can have been cut short.
    bool readStopped(int number) const noexcept { return stop_ != nullptr && stop_->raised() && readCutShort(number); }

    // As the LogReader's calls of the same names, on the input file `number`.
    using InputFacts = LogReader::Facts;
    InputFacts inputFacts(int number, size_t count);
    std::string bytesBefore(int number, size_t count);
    std::string firstBytesRead(int number, uint64_t& from);
    std::optional<uint64_t> unendedLineStart(int number) const noexcept;
    void seekInput(int number, uint64_t offset);
    void expectBytes(int number, uint64_t offset, std::string bytes);

    // As ResultWriter::writeLine, gather, flushDue, flush, linesWaiting, firstLineWaiting and dropWaiting.
    // While an input waits for the bytes of a stream, every output's waiting lines are written, as far
    // as they can be (a failure leaves them waiting, for the next flush to report).
    void writeLine(int number, std::string_view text);
    void gatherOutput(int number, size_t bytes);
    bool outputDue(int number) noexcept;
    void flushOutput(int number);
    size_t linesWaiting(int number) noexcept;
    std::string_view firstLineWaiting(int number) noexcept;
    void dropWaiting(int number) noexcept;
    // Writes the waiting lines of every output as far as they can be, reporting nothing.
    void flushOutputsQuietly() noexcept;

    // Frees the number even when the system reports a failure of the close (which then throws).
    void close(int number);
    void closeAll() noexcept;
    bool isOpen(int number) const noexcept;

    // How many times input files have asked the system for bytes: a line step that sees it unchanged
    // has not waited for its line.
    uint64_t blockReads() const noexcept { return blockReads_; }

    // How far reading has come: the bytes of an input file handed out by readLine so far (for a
    // progress display; 0 for a number that names no open input file, or a file that cannot tell).
    uint64_t bytesRead(int number) const noexcept;

private:
    struct Slot {
        std::unique_ptr<LogReader> reader;
        std::unique_ptr<ResultWriter> writer;
        explicit operator bool() const noexcept { return reader || writer; }
    };
    Slot& get(int number);
    LogReader& reader(int number) {
        if (number >= 1 && number <= kMaxFiles && files_[number].reader) [[likely]]
            return *files_[number].reader;
        return readerOrThrow(number);
    }
    LogReader& readerOrThrow(int number);
    ResultWriter& writer(int number);
    Slot& freeSlot(int number);  // the slot of an unused number, or throws
    bool readCutShort(int number) const noexcept;
    std::array<Slot, kMaxFiles + 1> files_;
    Env* env_;
    std::vector<InputDamage> inputDamage_;
    uint64_t blockReads_ = 0;
    const StopDescriptor* stop_ = nullptr;
};

}  // namespace vigilog
