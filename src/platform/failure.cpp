/*
 * Turns errno values into text, names and Failure exceptions, and a Failure into the number or
 * text shown for it. throwErrno goes through Failure::ofSystem, which takes its description from
 * errnoText; failureText then adds the symbolic name to it.
 */
#include "platform/failure.h"

#include <cstring>

namespace vigilog {

namespace {
// strerror_r comes in two shapes; whichever the C library gives, take the text it points at.
[[maybe_unused]] const char* pickText(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* pickText(const char* result, const char*) { return result; }
}  // namespace

std::string errnoText(int err) {
    char buffer[256] = {};
    // The return type of strerror_r picks the overload. The form returning a pointer may leave
    // `buffer` untouched, so its result must be used instead.
    const char* text = pickText(strerror_r(err, buffer, sizeof buffer), buffer);
    if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(err);
    return text;
}

std::string errnoName(int err) {
    const char* name = ::strerrorname_np(err);
    // A std::string must not be built from a null pointer.
    return name != nullptr ? name : "";
}

Failure Failure::ofSystem(int err) { return ofSystem(err, errnoText(err)); }

int Failure::legacyNumber() const noexcept {
    switch (kind_) {
        case FailureKind::System:
            return error_;
        case FailureKind::Overflow:
            return 6;
        case FailureKind::InvalidDate:
            return 5;
        case FailureKind::BadFileNumber:
            return 52;
        case FailureKind::TooManyFiles:
            return 67;
        case FailureKind::PastEnd:
            return 62;
        case FailureKind::BadFileMode:
            return 54;
        case FailureKind::FileAlreadyOpen:
            return 55;
        case FailureKind::SubscriptOutOfRange:
            return 9;
        case FailureKind::InvalidValue:
            return 22;
        case FailureKind::OutOfMemory:
            return 7;
    }
    // Reached only by a value outside the enumerators; without a default case the compiler can
    // warn when a new kind is not handled.
    return 0;
}

std::string failureText(const Failure& failure) {
    if (failure.kind() != FailureKind::System) return failure.description();
    const std::string name = errnoName(failure.error());
    // EACCES ends in "(EACCES)"; a number without a name, say 9999, ends in "(error 9999)".
    return failure.description() + " (" + (name.empty() ? "error " + std::to_string(failure.error()) : name) + ")";
}

void throwErrno(int err) { throw Failure::ofSystem(err); }

}  // namespace vigilog
