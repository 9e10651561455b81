/*
 * Gives a test a folder of its own and helpers to write, read and list files. Files are opened as
 * binary, so CR LF passes through unchanged, and a failed open throws, so that the test does not
 * go on with missing data.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vigilog::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vigilog-test-XXXXXX").string();
    // mkdtemp fills in the six X's in place, so pattern is the real name only after the call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The overload with an error code does not throw for a file it cannot remove, as a destructor
    // must not.
    std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> crLfLines(const std::string& text) {
    std::vector<std::string> out;
    // "a\r\nb" gives "a" and "b<no CR LF>"; a closing CR LF adds no empty line, and an empty text
    // gives none.
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            out.push_back(text.substr(pos) + "<no CR LF>");
            break;
        }
        out.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // directory_iterator promises no order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vigilog::testing
