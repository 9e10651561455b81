#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vigilog::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

// Whole files as bytes.
void writeFile(const std::string& path, std::string_view bytes);
std::string readFile(const std::string& path);

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder);

// The lines of a text whose lines end in CR LF; a last line without one is marked "<no CR LF>".
std::vector<std::string> crLfLines(const std::string& text);

}  // namespace vigilog::testing
