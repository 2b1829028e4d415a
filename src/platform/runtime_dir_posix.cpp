#include "platform/runtime_dir.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace virlok {

namespace {

constexpr char SubdirectoryName[] = "virlok-updater";

bool isUsableRuntimeDir(const char* path) {
    if (path == nullptr || path[0] != '/') {
        return false;
    }
    struct stat info {};
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           access(path, W_OK | X_OK) == 0;
}

// Whoever can write to the directory or swap it for a symlink decides which instance may
// run, so an existing directory is taken only when it is the user's alone.
std::optional<PrivateDirectory> openPrivateDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::nullopt;
    }
    // O_NOFOLLOW refuses a symlink in the directory's place, and fstat examines the directory
    // actually opened: nothing can be swapped in between the check and the use.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd || fstat(fd.get(), &info) != 0) {
        return std::nullopt;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return std::nullopt;
    }
    return PrivateDirectory{path, std::move(fd)};
}

}  // namespace

std::optional<PrivateDirectory> openLockDirectoryIn(const char* runtimeDir,
                                                    const std::string& fallbackDir) {
    if (isUsableRuntimeDir(runtimeDir)) {
        if (auto directory =
                openPrivateDirectory(std::string(runtimeDir) + "/" + SubdirectoryName)) {
            return directory;
        }
    }
    return openPrivateDirectory(fallbackDir);
}

std::optional<PrivateDirectory> openLockDirectory() {
    return openLockDirectoryIn(std::getenv("XDG_RUNTIME_DIR"),
                               "/tmp/virlok-updater-" + std::to_string(geteuid()));
}

}  // namespace virlok
