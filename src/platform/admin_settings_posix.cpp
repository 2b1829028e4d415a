#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/admin_settings.h"

namespace virlok {

std::filesystem::path adminSettingsDirectory() {
    return "/etc/virlok-updater";
}

// A file another account may write, or one in a folder another account may write, can be
// swapped for that account's own: only root's, written by root alone, is an administrator's.
std::optional<std::string> notAdministratorsOnly(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return "не открывается (errno " + std::to_string(errno) + ")";
    }
    if (status.st_uid != 0) {
        return "владелец не root (uid " + std::to_string(status.st_uid) + ")";
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return (status.st_mode & S_IWOTH) != 0 ? std::string("запись разрешена всем")
                                               : std::string("запись разрешена группе");
    }
    return std::nullopt;
}

}  // namespace virlok
