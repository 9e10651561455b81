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
#include "platform/line_splitter.h"
#include "platform/stop_descriptor.h"

namespace vigilog {

class Env;

// Sequential text files known by small numbers, as the system has always used them. Text is bytes.
// Every failure throws Failure with the system's error number and description; a number outside 1..255
// or one that names no open file throws "Bad file name or number", opening a number in use "File
// already open", reading a file opened for writing (or the other way round) "Bad file mode".
class FileTable {
public:
    static constexpr int kMaxFiles = 255;
    static constexpr size_t kBlockSize = size_t{1} << 20;                 // input is read in blocks of this size
    static constexpr size_t kMaxLineBytes = LineSplitter::kMaxLineBytes;  // a longer line keeps only its first bytes

    FileTable();   // through the system's own calls (Env::real())
    ~FileTable();  // closes what is still open
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;

    // Files opened from now on go through `env` (a test's, to make chosen calls fail); a file already
    // open stays with the Env it was opened through. `env` must outlive the files opened through it.
    void useEnv(Env& env) noexcept { env_ = &env; }

    // The lowest number that no open file uses (1 when nothing is open).
    int freeFile() const;

    // A path holding a NUL byte opens nothing and fails with error 22, "path holds a NUL byte".
    // Open for reading (the file must exist; it is not locked, so its writer can go on writing),
    // for output (created, or emptied) or for append (created, or extended).
    void openInput(int number, const std::string& path);
    // The next openInput of `path` reads the file already open as `fd` (taken over) instead of
    // opening the path again, so that it reads the very file its caller has looked at. With `gzip`
    // the file is read uncompressed, its offsets counting uncompressed bytes.
    void pinInput(const std::string& path, int fd, bool gzip = false) noexcept;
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

    // Reads the next line without its line end into `line` (its buffer is reused). A line ends at LF,
    // CR LF or a lone CR; the last line may lack a line end. Reading past the end throws. Of a line longer
    // than kMaxLineBytes only the first kMaxLineBytes are kept; the rest is read past.
    void readLine(int number, std::string& line);
    // Reads the next line as readLine does when it holds at most `limit` (up to kMaxLineBytes) bytes, and returns true.
    // A longer line is not read past: false, with its first `limit` bytes in `line` (an endless line ends the read
    // too).
    bool readLineUpTo(int number, std::string& line, size_t limit);
    // How many bytes of the line readLine gave last were read past and not kept (0 when it was whole, or
    // for a number that names no open input file).
    uint64_t lastLineDropped(int number) const noexcept;
    bool eof(int number);

    // From now on reading looks at `stop` (null: never) before each block, and a read of a pipe, FIFO,
    // character device or socket waits for its bytes and the stop at once. A read that the stop cuts
    // short returns early, and readStopped() tells so: eof() gives false, readLine() a line that is
    // not whole (or empty), and neither is to be judged.
    void watchStop(const StopDescriptor* stop) noexcept { stop_ = stop; }
    // Whether the last readLine, readLineUpTo or eof of the input file `number` was cut short by the stop.
    // Asked two or three times a line: until the stop is raised, no read can have been cut short.
    bool readStopped(int number) const noexcept { return stop_ != nullptr && stop_->raised() && readCutShort(number); }

    // The device, inode and size of an open input file, and up to `count` of its first bytes, read
    // from the file opened (whatever its name is meanwhile), uncompressed for a gzip file. Throws Failure.
    struct InputFacts {
        uint64_t device = 0, inode = 0, size = 0;
        std::string head;
    };
    InputFacts inputFacts(int number, size_t count);

    // Up to `count` (at most 4096) of the bytes just before what readLine has handed out so far, as
    // they were read: fewer near the file's start or the offset reading began at. Throws Failure.
    std::string bytesBefore(int number, size_t count);
    // The file's first bytes as they were read, from `from` (where reading began: 0, or the offset of
    // seekInput) up to byte 4096 at most. Throws Failure.
    std::string firstBytesRead(int number, uint64_t& from);

    // Where the line read last began, when it ended at the end of the file without a line end (its
    // writer may not have finished it); nothing otherwise.
    std::optional<uint64_t> unendedLineStart(int number) const noexcept;

    // Moves an input file's reading to byte `offset`, as if the lines before it had been read: when the
    // byte before it is a CR, an LF at `offset` still belongs to that line. An offset past the end
    // reads as the end.
    void seekInput(int number, uint64_t offset);
    // The regular file's bytes at `offset` are `bytes` as reading goes on (the ones an earlier pass saw
    // before where this one starts). Once they are not, the file has been emptied and written again in
    // place, and reading ends there. Without this the first bytes a pass reads are the ones it checks.
    void expectBytes(int number, uint64_t offset, std::string bytes);
    // Goes on reading at `offset`, a line start at or after the read position of a plain regular file,
    // as if the lines between had been read; the bytes before it stay at hand for bytesBefore. Past the
    // block, the next read asks for about `ahead` bytes: the lines expected before the next skip, or
    // `bytes` are those (the file's bytes from `offset` on, read by whoever planned the skip) and no
    // read is made for them. False, with nothing moved, where that cannot be done (a gzip file, a
    // pipe, a position behind).
    bool skipInput(int number, uint64_t offset, size_t ahead, std::string_view bytes = {});
    // The descriptor of an input file that is a plain regular file read from its own bytes (not gzip),
    // for a caller that reads parts of it alongside; -1 otherwise. The file table keeps it.
    int plainInputDescriptor(int number) const noexcept;
    // Where reading stands in a plain input file without asking the system: the offset of the next byte
    // readLine hands out. 0 for any other file.
    uint64_t plainReadOffset(int number) const noexcept;

    // Writes `text` followed by CR LF with one system call (a short write is completed or throws). A line
    // that fails partway is taken back where the file allows it, so the file ends with a whole line.
    void writeLine(int number, std::string_view text);

    // From now on the output file's lines go out together once `bytes` of them wait, and at its close
    // (0: each line at once, as they do by default). For a scan whose lines come faster than one write
    // each; a failed write loses the lines that waited with it, and the file still ends with a whole line.
    void gatherOutput(int number, size_t bytes);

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
    struct File;
    File& get(int number);
    std::unique_ptr<File>& freeSlot(int number);  // the slot of an unused number, or throws
    template <bool ReadPast>
    bool readLineCapped(File& f, std::string& line, size_t cap);
    std::array<std::unique_ptr<File>, kMaxFiles + 1> files_;
    Env* env_;
    std::string pinnedPath_;
    int pinnedFd_ = -1;
    bool pinnedGzip_ = false;
    std::vector<InputDamage> inputDamage_;
    uint64_t blockReads_ = 0;
    const StopDescriptor* stop_ = nullptr;
    bool readCutShort(int number) const noexcept;
};

}  // namespace vigilog
