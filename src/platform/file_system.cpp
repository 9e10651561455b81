/*
 * Resolves, compares and removes files by path. sameFile relies on fileIdentity and compares
 * spellings only when neither path can be looked at.
 */
#include "platform/file_system.h"

#include "platform/file_identity.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace vigilog {

std::string resolveLinks(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
    return path;
}

bool sameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    const auto ia = fileIdentity(a);
    const auto ib = fileIdentity(b);
    if (ia && ib) return *ia == *ib;
    // Only one can be looked at, so they do not count as one file.
    if (ia || ib) return false;
    // Neither exists yet: two spellings of one future file.
    std::error_code ea, eb;
    const auto ca = std::filesystem::weakly_canonical(a, ea);
    const auto cb = std::filesystem::weakly_canonical(b, eb);
    // With no "logs" folder yet, "logs/./out" and "logs/out" compare equal.
    return (ea ? std::filesystem::path(a) : ca) == (eb ? std::filesystem::path(b) : cb);
}

// Given a symbolic link, unlink removes the link, not its target.
void removeFileQuietly(const std::string& path) noexcept { ::unlink(path.c_str()); }

}  // namespace vigilog
