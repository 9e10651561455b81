#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace vigilog {

// What failed: the operating system, or one of the system's own conditions.
enum class FailureKind {
    System,               // an operating-system call failed; error() holds its errno
    Overflow,             // a number does not fit its 16-bit field
    InvalidDate,          // a date outside the years 100 to 9999
    BadFileNumber,        // a file number that names no open file
    TooManyFiles,         // no free file number left
    PastEnd,              // reading past the end of a file
    BadFileMode,          // reading a file opened for writing, or the other way round
    FileAlreadyOpen,      // opening a file number that is in use
    SubscriptOutOfRange,  // an index outside its array
    InvalidValue,         // a value no file can take: a NUL in a path, a result file that is a log
    OutOfMemory,          // an allocation failed
};

// The files of a pass.
enum class FileRole { Log, Result };

// A run-time failure in progress: what the retry steps and the scan loop's handler resolve. Its kind,
// the system's errno for a failure of the system (0 otherwise), and the text that says what went wrong.
class Failure : public std::runtime_error {
public:
    Failure(FailureKind kind, std::string description) : Failure(kind, 0, std::move(description)) {}
    // The same failure told with another text (the file it concerns, what was being done).
    Failure(const Failure& cause, std::string description)
        : Failure(cause.kind_, cause.error_, std::move(description)) {
        file_ = cause.file_;
        path_ = cause.path_;
        lineUnjudged_ = cause.lineUnjudged_;
    }
    Failure(const Failure&) = default;
    Failure& operator=(const Failure&) = default;

    // A failure of the system with errno `err`; the text defaults to the system's own for it.
    static Failure ofSystem(int err);
    static Failure ofSystem(int err, std::string description) {
        return Failure(FailureKind::System, err, std::move(description));
    }

    FailureKind kind() const noexcept { return kind_; }
    int error() const noexcept { return error_; }  // errno for FailureKind::System, else 0
    const std::string& description() const noexcept { return description_; }

    // The number the window's dialogs show, as the system always has: errno for a failure of the
    // system, the system's own number for each of its conditions.
    int legacyNumber() const noexcept;

    // The file of the pass it concerns, if any, by its role and the path it was opened by.
    const std::optional<FileRole>& file() const noexcept { return file_; }
    const std::string& path() const noexcept { return path_; }
    void concerns(FileRole role, std::string path) {
        file_ = role;
        path_ = std::move(path);
    }
    // A log line that cannot be judged: a failure of that one line, which a caller without an operator
    // may pass over. The kind stays the cause's, whose number the dialogs show.
    bool lineUnjudged() const noexcept { return lineUnjudged_; }

protected:
    void markLineUnjudged() noexcept { lineUnjudged_ = true; }

private:
    Failure(FailureKind kind, int err, std::string description)
        : std::runtime_error(description), kind_(kind), error_(err), description_(std::move(description)) {}

    FailureKind kind_;
    int error_;
    std::string description_;
    std::optional<FileRole> file_;
    std::string path_;
    bool lineUnjudged_ = false;
};

// A log line whose time stamp cannot be judged (a field too big, a date out of range). Caught as a
// Failure, it still says so (lineUnjudged).
class JudgingFailure : public Failure {
public:
    explicit JudgingFailure(const Failure& cause) : Failure(cause, cause.description()) { markLineUnjudged(); }
};

// errno as a Failure with the system's description of it.
[[noreturn]] void throwErrno(int err);

// The system's description of an error number, and its symbolic name ("EACCES"; empty when unknown).
std::string errnoText(int err);
std::string errnoName(int err);

// What headless output says of a failure: its text, and for a failure of the system the errno's name.
std::string failureText(const Failure& failure);

}  // namespace vigilog
