#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vigilog {

// Sequential text files known by small numbers, as the system has always used them. Text is bytes.
// Every failure throws Failure with the system's error number and description; a number outside 1..255
// or one that names no open file throws "Bad file name or number", opening a number in use "File
// already open", reading a file opened for writing (or the other way round) "Bad file mode".
class FileTable {
public:
    static constexpr int kMaxFiles = 255;
    static constexpr size_t kBlockSize = size_t{1} << 20;     // input is read in blocks of this size
    static constexpr size_t kMaxLineBytes = size_t{1} << 20;  // a longer line keeps only its first bytes

    FileTable();
    ~FileTable();  // closes what is still open
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;

    // The lowest number that no open file uses (1 when nothing is open).
    int freeFile() const;

    // A path holding a NUL byte opens nothing and fails with error 22, "path holds a NUL byte".
    // Open for reading (the file must exist; it is not locked, so its writer can go on writing),
    // for output (created, or emptied) or for append (created, or extended).
    void openInput(int number, const std::string& path);
    // The next openInput of `path` reads the file already open as `fd` (taken over) instead of
    // opening the path again, so that it reads the very file its caller has looked at.
    void pinInput(const std::string& path, int fd) noexcept;
    void openOutput(int number, const std::string& path);
    void openAppend(int number, const std::string& path);

    // Reads the next line without its line end into `line` (its buffer is reused). A line ends at LF,
    // CR LF or a lone CR; the last line may lack a line end. Reading past the end throws. Of a line longer
    // than kMaxLineBytes only the first kMaxLineBytes are kept; the rest is read past.
    void readLine(int number, std::string& line);
    // How many bytes of the line readLine gave last were read past and not kept (0 when it was whole, or
    // for a number that names no open input file).
    uint64_t lastLineDropped(int number) const noexcept;
    bool eof(int number);

    // The device, inode and size of an open input file, and up to `count` of its first bytes, read
    // from the file opened (whatever its name is meanwhile). Throws Failure.
    struct InputFacts {
        uint64_t device = 0, inode = 0, size = 0;
        std::string head;
    };
    InputFacts inputFacts(int number, size_t count);

    // Where the line read last began, when it ended at the end of the file without a line end (its
    // writer may not have finished it); nothing otherwise.
    std::optional<uint64_t> unendedLineStart(int number) const noexcept;

    // Moves an input file's reading to byte `offset`, as if the lines before it had been read: when the
    // byte before it is a CR, an LF at `offset` still belongs to that line. An offset past the end
    // reads as the end.
    void seekInput(int number, uint64_t offset);

    // Writes `text` followed by CR LF with one system call (a short write is completed or throws). A line
    // that fails partway is taken back where the file allows it, so the file ends with a whole line.
    void writeLine(int number, std::string_view text);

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
    std::array<std::unique_ptr<File>, kMaxFiles + 1> files_;
    std::string pinnedPath_;
    int pinnedFd_ = -1;
    uint64_t blockReads_ = 0;
};

}  // namespace vigilog
