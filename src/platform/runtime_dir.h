#pragma once

#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace virlok {

// A directory only this user can write to, held open so that what was checked is what gets
// used.
struct PrivateDirectory {
    std::string path;
    UniqueFd fd;
};

// Where this user's lock files live: "virlok-updater" in the runtime directory when that is
// an absolute path to a writable directory of the user's own, else fallbackDir. Nothing when
// neither is private to the user.
std::optional<PrivateDirectory> openLockDirectoryIn(const char* runtimeDir,
                                                    const std::string& fallbackDir);

// The same with $XDG_RUNTIME_DIR and /tmp/virlok-updater-<uid>.
std::optional<PrivateDirectory> openLockDirectory();

}  // namespace virlok
