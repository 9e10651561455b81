#pragma once

#include <string>

namespace vigilog {

// Puts `temporary` in the place of `target` in one step: the bytes of `temporary` are made durable
// first, so a crash leaves either the old file or the new one, never half of one. Throws Failure.
void replaceFile(const std::string& temporary, const std::string& target);

// The file a path finally names, through any symbolic links; the path itself when it names nothing yet.
std::string resolveLinks(const std::string& path);

// A name beside `target` for the new version of it while it is written, this process's own.
std::string temporaryBeside(const std::string& target);

// Gives `path` the permission bits of `model`; nothing when `model` does not exist. Throws Failure.
void copyPermissions(const std::string& model, const std::string& path);

// Removes a file if it is there; quiet when it is not.
void removeFileQuietly(const std::string& path) noexcept;

}  // namespace vigilog
