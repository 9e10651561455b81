/*
 * Makes sure the process has a runtime folder, creating a temporary one if the environment names
 * none. The path is kept for an exit handler, which deletes the folder.
 */
#include "platform/runtime_dir.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vigilog {

namespace {

std::string& ownRuntimeDir() {
    static std::string path;
    return path;
}

void removeOwnRuntimeDir() {
    std::error_code ec;
    // The error code form does not throw on a filesystem error, which matters in an exit handler.
    std::filesystem::remove_all(ownRuntimeDir(), ec);
}

}  // namespace

bool providePrivateRuntimeDir() {
    const char* current = std::getenv("XDG_RUNTIME_DIR");
    if (current != nullptr && current[0] != '\0') return true;

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
    pattern += "/vigilog-runtime-XXXXXX";
    // mkdtemp makes the folder 0700 under a name nobody could have planted.
    if (mkdtemp(pattern.data()) == nullptr) return false;
    if (setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1) != 0) {
        std::error_code ec;
        std::filesystem::remove(pattern, ec);
        return false;
    }
    // This call constructs the static path before atexit registers the handler, so the string
    // outlives the handler's run.
    const bool first = ownRuntimeDir().empty();
    ownRuntimeDir() = pattern;
    if (first) std::atexit(removeOwnRuntimeDir);
    return true;
}

}  // namespace vigilog
