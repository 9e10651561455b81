#pragma once

#include <string>

namespace vigilog {

// The file a path finally names, through any symbolic links; the path itself when it names nothing yet.
std::string resolveLinks(const std::string& path);

// Whether two paths name one file: the same device and inode when both exist, else the same path once
// links, `.` and `..` are resolved as far as the path exists. Empty paths name nothing.
bool sameFile(const std::string& a, const std::string& b);

// Removes a file if it is there; quiet when it is not.
void removeFileQuietly(const std::string& path) noexcept;

}  // namespace vigilog
