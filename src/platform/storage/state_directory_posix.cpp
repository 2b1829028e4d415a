#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/error.h"
#include "platform/storage/state_directory.h"

namespace virlok {

namespace {

std::filesystem::path stateHome() {
    // XDG's base directories are absolute paths: a relative one is ignored, as other programs
    // ignore it.
    const char* configured = std::getenv("XDG_STATE_HOME");
    if (configured != nullptr && configured[0] == '/') {
        return configured;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        throw VirlokError("Не найден домашний каталог: задайте HOME или XDG_STATE_HOME");
    }
    return std::filesystem::path(home) / ".local" / "state";
}

// Each missing directory on the way is made private: XDG's base directories are the user's
// alone.
void makePrivateDirectories(const std::filesystem::path& directory) {
    std::filesystem::path made;
    for (const std::filesystem::path& part : directory) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            throw VirlokError("Не создаётся каталог " + made.string(), std::strerror(errno));
        }
    }
}

}  // namespace

std::filesystem::path userStateDirectory() {
    const std::filesystem::path directory = stateHome() / "virlok-updater";
    makePrivateDirectories(directory);
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        throw VirlokError("Не каталог: " + directory.string());
    }
    return directory;
}

void createPrivateFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        throw VirlokError("Не создаётся файл " + file.string(), std::strerror(errno));
    }
}

}  // namespace virlok
