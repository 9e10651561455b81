#pragma once

#include <stdexcept>
#include <string>

namespace vigilog {

// A run-time failure in progress: what the retry steps and the scan loop's handler resolve.
// `number` is the system's error number (errno for file failures, our own numbers otherwise) and
// `description` the system's own text for it.
class Failure : public std::runtime_error {
public:
    Failure(int number, std::string description)
        : std::runtime_error(description), number_(number), description_(std::move(description)) {}

    int number() const noexcept { return number_; }
    const std::string& description() const noexcept { return description_; }

private:
    int number_;
    std::string description_;
};

// A log line whose time stamp cannot be judged (a field too big, a date out of range): a failure of
// that one line, which a caller without an operator may pass over.
class JudgingFailure : public Failure {
public:
    using Failure::Failure;
};

// Our own failure numbers for what is not an operating-system error.
namespace failure_number {
inline constexpr int kOverflow = 6;             // a number does not fit its 16-bit field
inline constexpr int kInvalidDate = 5;          // a date outside the years 100 to 9999
inline constexpr int kBadFileNumber = 52;       // a file number that names no open file
inline constexpr int kTooManyFiles = 67;        // no free file number left
inline constexpr int kPastEnd = 62;             // reading past the end of a file
inline constexpr int kBadFileMode = 54;         // reading a file opened for writing, or the other way round
inline constexpr int kFileAlreadyOpen = 55;     // opening a file number that is in use
inline constexpr int kSubscriptOutOfRange = 9;  // an index outside its array
inline constexpr int kInvalidArgument = 22;     // a value no file can take (the system's EINVAL)
inline constexpr int kOutOfMemory = 7;          // an allocation failed
}  // namespace failure_number

// errno as a Failure with the system's description of it.
[[noreturn]] void throwErrno(int err);

// The system's description of an error number.
std::string errnoText(int err);

}  // namespace vigilog
