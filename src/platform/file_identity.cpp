#include "platform/file_identity.h"

#include <sys/stat.h>

namespace vigilog {

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat st {};
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace vigilog
