#include "platform/program_file.h"

#include <unistd.h>

#include <climits>

namespace vigilog {

std::string programFile() {
    // argv[0] can be anything the caller chose; the kernel's link names the file it actually runs.
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace vigilog
