#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vigilog {

// What tells files apart whatever names they go by: hard links and symbolic links share it.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
    auto operator<=>(const FileIdentity&) const = default;
};

// The identity of the file `path` names, through symbolic links; nothing when it names no file.
std::optional<FileIdentity> fileIdentity(const std::string& path);

}  // namespace vigilog
