#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <random>
#include <utility>

#include "platform/failure.h"
#include "platform/file_probe.h"
#include "platform/file_system.h"

namespace vigilog {

namespace {

constexpr std::string_view kMarker = ".saving-";
constexpr int kNameAttempts = 100;
constexpr time_t kStaleSeconds = 3600;  // a save this old has died, even if its pid was reused

AtomicWriteProbe& probe() {
    static AtomicWriteProbe p;
    return p;
}

void at(std::string_view stage, const std::string& temporary) {
    if (probe()) probe()(stage, temporary);
}

struct SplitPath {
    std::string folder, name;
};

SplitPath split(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string randomSuffix() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 gen{std::random_device{}()};
    std::string s(12, '0');
    for (char& c : s) c = kChars[gen() % (sizeof kChars - 1)];
    return s;
}

// The pid a temporary's name carries, or 0 when the name is not one of ours.
pid_t pidOf(std::string_view name, std::string_view targetName) {
    if (!isAtomicTemporaryOf(name, targetName)) return 0;
    name.remove_prefix(targetName.size() + kMarker.size());
    pid_t pid = 0;
    for (char c : name) {
        if (c == '-') break;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// Removes the temporaries of earlier saves of this target that can no longer finish.
void removeStaleTemporaries(const SplitPath& target) {
    DIR* dir = ::opendir(target.folder.c_str());
    if (dir == nullptr) return;
    const time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t pid = pidOf(entry->d_name, target.name);
        if (pid <= 0) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Only plain files of our own: a planted name of another owner is not ours to judge.
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const bool dead = ::kill(pid, 0) != 0 && errno == ESRCH;
        if (dead || now - st.st_mtime > kStaleSeconds) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Opens a new temporary beside the target; a name that exists already (a file, a planted link) is
// never opened, another is drawn.
int createTemporary(const SplitPath& target, std::string& temporary, mode_t mode) {
    const std::string stem =
        target.folder + "/" + target.name + std::string(kMarker) + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary = stem + randomSuffix();
        at("create", temporary);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST && errno != EINTR) throwErrno(errno);
    }
    throwErrno(EEXIST);
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno);
        }
        bytes.remove_prefix(static_cast<size_t>(put));
    }
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throwErrno(errno);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    // Folders on some file systems refuse fsync; the rename is still atomic there.
    if (rc != 0 && err != EINVAL && err != EBADF) throwErrno(err);
}

}  // namespace

bool isAtomicTemporaryOf(std::string_view name, std::string_view targetName) {
    if (!name.starts_with(targetName)) return false;
    name.remove_prefix(targetName.size());
    if (!name.starts_with(kMarker)) return false;
    name.remove_prefix(kMarker.size());
    const auto dash = name.find('-');
    // A pid has at most 9 digits here, so it always fits the number it is read into.
    if (dash == 0 || dash > 9 || dash == std::string_view::npos || dash + 1 == name.size()) return false;
    for (size_t i = 0; i < dash; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

void setAtomicWriteProbe(AtomicWriteProbe p) { probe() = std::move(p); }

namespace {

const char* kindOf(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a folder";
    return "not a regular file";
}

// A temporary written beside the target: with a mode, the new version gets it; without one it keeps the
// old version's.
struct Staged {
    std::string temporary, target, folder;
};

Staged stage(const std::string& path, std::string_view contents, std::optional<mode_t> mode, LinkAtPath link) {
    // A link is resolved only when asked: the rename then replaces the file it names, never the link.
    const SplitPath target = split(link == LinkAtPath::FollowToItsFile ? resolveLinks(path) : path);
    const std::string targetPath = target.folder + "/" + target.name;

    struct stat old {};
    const bool existed = ::lstat(targetPath.c_str(), &old) == 0;
    if (!existed && errno != ENOENT) throwErrno(errno);
    // A rename would put a regular file in place of a device or a FIFO, and write a folder's name over.
    if (existed && !S_ISREG(old.st_mode)) {
        throw Failure(FailureKind::InvalidValue,
                      std::string(kindOf(old.st_mode)) + " stands there, and only a regular file is replaced");
    }
    removeStaleTemporaries(target);

    std::string temporary;
    // Private until its mode is set; a new file takes the usual mode under the umask at its creation.
    int fd = createTemporary(target, temporary, existed || mode ? 0600 : 0666);
    if (!mode && existed) mode = old.st_mode & 07777;
    try {
        at("write", temporary);
        writeAll(fd, contents);
        if (mode && ::fchmod(fd, *mode) != 0) throwErrno(errno);
        if (::fsync(fd) != 0) throwErrno(errno);
        const int closed = ::close(fd);
        fd = -1;
        if (closed != 0 && errno != EINTR) throwErrno(errno);
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    return {temporary, targetPath, target.folder};
}

void putInPlace(const Staged& s) {
    try {
        at("rename", s.temporary);
        if (std::rename(s.temporary.c_str(), s.target.c_str()) != 0) throwErrno(errno);
    } catch (...) {
        ::unlink(s.temporary.c_str());
        throw;
    }
    syncFolder(s.folder);
}

void replaceFile(const std::string& path, std::string_view contents, std::optional<mode_t> mode, LinkAtPath link) {
    putInPlace(stage(path, contents, mode, link));
}

}  // namespace

PreparedFile::PreparedFile(const std::string& path, std::string_view contents, unsigned mode) {
    Staged s = stage(path, contents, static_cast<mode_t>(mode), LinkAtPath::Refuse);
    temporary_ = std::move(s.temporary);
    target_ = std::move(s.target);
    folder_ = std::move(s.folder);
}

PreparedFile::~PreparedFile() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void PreparedFile::commit() {
    const Staged s{std::exchange(temporary_, std::string()), target_, folder_};
    if (s.temporary.empty()) return;
    putInPlace(s);
}

void writeFileAtomically(const std::string& path, std::string_view contents, LinkAtPath link) {
    replaceFile(path, contents, std::nullopt, link);
}

void writeFileAtomically(const std::string& path, std::string_view contents, unsigned mode) {
    replaceFile(path, contents, static_cast<mode_t>(mode), LinkAtPath::Refuse);
}

void createNewFile(const std::string& path, std::string_view contents, unsigned mode) {
    const SplitPath target = split(path);
    // The configuration is read by checks that run as other users: a private folder would lock them out.
    ensureFolder(target.folder);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) throwErrno(errno);
    try {
        writeAll(fd, contents);
        if (::fsync(fd) != 0) throwErrno(errno);
        const int closed = ::close(fd);
        fd = -1;
        if (closed != 0 && errno != EINTR) throwErrno(errno);
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(path.c_str());  // ours alone: it was created exclusively a moment ago
        throw;
    }
    syncFolder(target.folder);
}

}  // namespace vigilog
