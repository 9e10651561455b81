/*
 * Looks a path up with snapshotOf and keeps only its device and inode numbers.
 */
#include "platform/file_identity.h"

#include "platform/file_probe.h"

namespace vigilog {

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    const auto snapshot = snapshotOf(path);
    if (!snapshot) return std::nullopt;
    return snapshot->identity();
}

}  // namespace vigilog
