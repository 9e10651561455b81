#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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

    // Writes `text` followed by CR LF with one system call (a short write is completed or throws). A line
    // that fails partway is taken back where the file allows it, so the file ends with a whole line.
    void writeLine(int number, std::string_view text);

    // Frees the number even when the system reports a failure of the close (which then throws).
    void close(int number);
    void closeAll() noexcept;
    bool isOpen(int number) const noexcept;

    // How far reading has come: the bytes of an input file handed out by readLine so far (for a
    // progress display; 0 for a number that names no open input file, or a file that cannot tell).
    uint64_t bytesRead(int number) const noexcept;

private:
    struct File;
    File& get(int number);
    std::unique_ptr<File>& freeSlot(int number);  // the slot of an unused number, or throws
    std::array<std::unique_ptr<File>, kMaxFiles + 1> files_;
};

}  // namespace vigilog
