#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/error.h"
#include "platform/storage/state_directory.h"
#include "platform/unique_fd.h"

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

// Like the lock directory, the user's own and nobody else's to write to: whoever may write
// there could put a file of their choosing in the history's place.
std::optional<std::string> whyNotPrivate(const struct stat& status) {
    if (status.st_uid != ::geteuid()) {
        return "принадлежит другому пользователю";
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "доступен для записи другим пользователям";
    }
    return std::nullopt;
}

}  // namespace

std::filesystem::path userStateDirectory() {
    const std::filesystem::path directory = stateHome() / "virlok-updater";
    makePrivateDirectories(directory);
    const std::string refused =
        "Каталог истории обновлений " + directory.string() + " не используется: ";
    // O_NOFOLLOW refuses a symlink in the directory's place, and fstat examines the directory
    // actually opened.
    const UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0) {
        const int error = errno;
        struct stat link {};
        if (::lstat(directory.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            throw VirlokError(refused + "это символическая ссылка");
        }
        if (error == ENOTDIR) {
            throw VirlokError("Не каталог: " + directory.string());
        }
        throw VirlokError("Не открывается каталог " + directory.string(), std::strerror(error));
    }
    if (const std::optional<std::string> why = whyNotPrivate(status)) {
        throw VirlokError(refused + "он " + *why);
    }
    return directory;
}

void checkPrivateFile(const std::filesystem::path& file) {
    // lstat, which looks at the name itself: a symlink is refused, not followed.
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return;
        }
        throw VirlokError("Не открывается файл " + file.string(), std::strerror(errno));
    }
    const std::string refused = "Файл истории обновлений " + file.string() + " не используется: ";
    if (S_ISLNK(status.st_mode)) {
        throw VirlokError(refused + "это символическая ссылка");
    }
    if (!S_ISREG(status.st_mode)) {
        throw VirlokError(refused + "это не обычный файл");
    }
    if (const std::optional<std::string> why = whyNotPrivate(status)) {
        throw VirlokError(refused + "он " + *why);
    }
}

void ensurePrivateFile(const std::filesystem::path& file) {
    // O_EXCL makes nothing through a symlink; O_NOFOLLOW says so once more.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        throw VirlokError("Не создаётся файл " + file.string(), std::strerror(errno));
    }
    checkPrivateFile(file);
}

std::filesystem::path withDirectoriesResolved(const std::filesystem::path& file) {
    const std::filesystem::path parent = file.parent_path();
    std::error_code error;
    const std::filesystem::path resolved =
        std::filesystem::canonical(parent.empty() ? std::filesystem::path(".") : parent, error);
    // A directory that is not there is SQLite's to refuse, with its own words.
    return error ? file : resolved / file.filename();
}

}  // namespace virlok
