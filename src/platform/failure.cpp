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
    const char* text = pickText(strerror_r(err, buffer, sizeof buffer), buffer);
    if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(err);
    return text;
}

void throwErrno(int err) { throw Failure(err, errnoText(err)); }

}  // namespace vigilog
