#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace virlok {

// The folder of the settings an administrator gives every user of the machine:
// /etc/virlok-updater on Linux, %ProgramData%\virlok-updater on Windows (the system's own
// folder for it, never one an environment variable names).
std::filesystem::path adminSettingsDirectory();

// Why the file or folder at `path` may be changed by someone other than an administrator, in a
// few words of the program's: its owner is not root, or its group or anyone else may write it
// (Windows: its owner is neither Administrators nor SYSTEM, or its access list lets another
// account write it). A path that cannot be looked at says why. nullopt: only an administrator
// can change it. A symbolic link is judged by what it points at.
std::optional<std::string> notAdministratorsOnly(const std::filesystem::path& path);

}  // namespace virlok
