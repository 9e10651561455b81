#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <cerrno>
#include <cstdio>

#include "platform/failure.h"

namespace vigilog {

namespace {
void syncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) throwErrno(errno);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    // Folders on some file systems refuse fsync; the rename is still atomic there.
    if (rc != 0 && err != EINVAL && err != EBADF) throwErrno(err);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

void replaceFile(const std::string& temporary, const std::string& target) {
    syncPath(temporary, O_RDONLY);
    if (std::rename(temporary.c_str(), target.c_str()) != 0) throwErrno(errno);
    syncPath(folderOf(target), O_RDONLY | O_DIRECTORY);
}

std::string resolveLinks(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
    return path;
}

std::string temporaryBeside(const std::string& target) { return target + ".saving-" + std::to_string(::getpid()); }

void copyPermissions(const std::string& model, const std::string& path) {
    struct stat st {};
    if (::stat(model.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        throwErrno(errno);
    }
    if (::chmod(path.c_str(), st.st_mode & 07777) != 0) throwErrno(errno);
}

void removeFileQuietly(const std::string& path) noexcept { ::unlink(path.c_str()); }

}  // namespace vigilog
