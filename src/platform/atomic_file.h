#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vigilog {

// Replaces the file at `path` with `contents` so that a reader, or a crash at any moment, finds the
// old version or the new one whole, never a part of either. Only a regular file or nothing is ever
// replaced: a symbolic link, a FIFO, a device, a socket or a folder at the path's last component is
// refused (links among its folders are followed), so that a name someone planted never turns the save
// into a write of another file. With `throughLink`, a symbolic link at the path is followed to the file
// it names, which is then held to the same rule (the configuration is saved that way).
//
// The bytes go to a temporary beside the target that is created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW
// under a random name), so no file or link planted there is ever written through; it is fsynced,
// renamed over the target, and the folder is fsynced. Temporaries of this kind left by saves that were
// killed (their process is gone, or they are over an hour old) are removed first.
// Throws Failure with the system's error (22 with what stands there for a refused path); the target is
// then unchanged and no temporary is left.
enum class LinkAtPath { Refuse, FollowToItsFile };

// The new version keeps the old one's permission bits (a new file gets the usual ones under the umask).
void writeFileAtomically(const std::string& path, std::string_view contents, LinkAtPath link = LinkAtPath::Refuse);

// The new version gets `mode` whatever the old one had. The temporary's name never ends in the target's
// extension, so a collector that globs for the target's kind of file skips it.
void writeFileAtomically(const std::string& path, std::string_view contents, unsigned mode);

// A new version of `path` written and fsynced beside it under the same rules, put in place only by
// commit(): a run learns that its save fails (a full disk) before it says what it found, and replaces the
// file only after that. Dropped uncommitted, the temporary goes and the target stays as it was.
class PreparedFile {
public:
    // Throws Failure as writeFileAtomically does; nothing is left behind then.
    PreparedFile(const std::string& path, std::string_view contents, unsigned mode);
    ~PreparedFile();
    PreparedFile(const PreparedFile&) = delete;
    PreparedFile& operator=(const PreparedFile&) = delete;

    // Renames the new version over the target and fsyncs the folder; once only. Throws Failure.
    void commit();

private:
    std::string temporary_, target_, folder_;
};

// Creates `path` holding `contents`, refusing an existing file or link (EEXIST), after creating its
// missing folders as `mkdir -p` does (0777 under the umask). `mode` too is cut down by the umask.
// Throws Failure; nothing is left half-written.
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
