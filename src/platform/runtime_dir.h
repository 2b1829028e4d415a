#pragma once

#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

namespace virlok {

// An open file descriptor, closed when its owner goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~UniqueFd() { close(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

    int fd_ = -1;
};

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
