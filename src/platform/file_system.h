#pragma once

#include <string>

namespace vigilog {

// Puts `temporary` in the place of `target` in one step: the bytes of `temporary` are made durable
// first, so a crash leaves either the old file or the new one, never half of one. Throws Failure.
void replaceFile(const std::string& temporary, const std::string& target);

// Removes a file if it is there; quiet when it is not.
void removeFileQuietly(const std::string& path) noexcept;

}  // namespace vigilog
