#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vigilog {

// Replaces the file `path` names with `contents` so that a reader, or a crash at any moment, finds the
// old version or the new one whole, never a part of either. Through a symbolic link the file the link
// names is replaced and the link stays. The new version keeps the old one's permission bits (a new file
// gets the usual ones under the umask).
//
// The bytes go to a temporary beside the target that is created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW
// under a random name), so no file or link planted there is ever written through; it is fsynced,
// renamed over the target, and the folder is fsynced. Temporaries of this kind left by saves that were
// killed (their process is gone, or they are over an hour old) are removed first.
// Throws Failure with the system's error; the target is then unchanged and no temporary is left.
void writeFileAtomically(const std::string& path, std::string_view contents);

// The same, the new version given `mode` whatever the old one had. The temporary's name never ends in
// the target's extension, so a collector that globs for the target's kind of file skips it.
void writeFileAtomically(const std::string& path, std::string_view contents, unsigned mode);

// Creates `path` holding `contents`, refusing an existing file or link (EEXIST), after creating its
// missing folders with mode 0700. Throws Failure; nothing is left half-written.
void createNewFile(const std::string& path, std::string_view contents, unsigned mode);

// Whether `name` (a name inside a folder, without the folder) is one of the temporaries that
// writeFileAtomically makes for the file named `targetName`.
bool isAtomicTemporaryOf(std::string_view name, std::string_view targetName);

// A seam for tests: called at each stage of writeFileAtomically ("create" before the temporary is
// created, "write" once it is open, "rename" before it replaces the target) with the temporary's path.
// It may act on the folder, or throw Failure to stand in for a failing system. Empty in the program.
using AtomicWriteProbe = std::function<void(std::string_view stage, const std::string& temporary)>;
void setAtomicWriteProbe(AtomicWriteProbe probe);

}  // namespace vigilog
