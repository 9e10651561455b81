/*
 * Writes whole files, either over an existing name through a temporary and a rename, or
 * exclusively under a new name. Both ways go through writeAndSync, keep the first errno met,
 * unlink what they created on failure and then throw. The folder is synced last, because that is
 * what makes the new directory entry durable.
 */
#include "platform/exclusive_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/failure.h"

namespace vigilog {

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // "/a" gives "/" rather than an empty name, and "a/b" gives "a".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string randomSuffix() {
    unsigned char bytes[8];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) throwErrno(errno);
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    // A byte of 37 gives 37 % 36 = 1, the letter b.
    for (unsigned char b : bytes) out += digits[b % 36];
    return out;
}

// Writes all of `contents` to `fd` and syncs it; returns 0 or the errno.
int writeAndSync(int fd, const std::string& contents) {
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write may take fewer bytes than asked: with 4 of 10 taken, the next one sends the 6
        // from index 4.
        done += static_cast<size_t>(n);
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

void syncFolder(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // the rename has happened; a folder we cannot open is not worth failing for
    ::fsync(fd);
    ::close(fd);
}

void makeFolders(const std::string& dir) {
    if (dir == "/" || dir == "." || dir.empty()) return;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) throwErrno(ENOTDIR);
        return;
    }
    // Parents first: "a/b" recurses to "a" and then to ".", where it stops.
    makeFolders(folderOf(dir));
    // EEXIST is no failure, since another process may have made the folder after the stat.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throwErrno(errno);
}

}  // namespace

void publishFile(const std::string& path, const std::string& contents, unsigned mode) {
    const std::string dir = folderOf(path);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = dir + "/." + baseOf(path) + "." + randomSuffix() + ".tmp";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name clash is tried again, with a new suffix; the 101st clash in a row throws.
        if (fd < 0 && (errno != EEXIST || attempt >= 100)) throwErrno(errno);
    }
    // Unlike the mode given to open, fchmod is not narrowed by the umask.
    int err = ::fchmod(fd, mode) == 0 ? 0 : errno;
    if (err == 0) err = writeAndSync(fd, contents);
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temporary.c_str());
        throwErrno(err);
    }
    syncFolder(dir);
}

void createNewFile(const std::string& path, const std::string& contents, unsigned mode) {
    makeFolders(folderOf(path));
    // Here the umask does narrow `mode`.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) throwErrno(errno);
    int err = writeAndSync(fd, contents);
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err != 0) {
        ::unlink(path.c_str());  // ours alone: it was created exclusively a moment ago
        throwErrno(err);
    }
    syncFolder(folderOf(path));
}

}  // namespace vigilog
