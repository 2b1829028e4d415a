#include "platform/instance_guard.h"

#include <fcntl.h>
#include <sys/file.h>

#include <QCryptographicHash>
#include <QFile>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/runtime_dir.h"

namespace virlok {

namespace {

constexpr std::chrono::milliseconds LockPatience{50};
constexpr std::chrono::milliseconds LockRetryInterval{5};
constexpr std::size_t MaxReadablePrefix = 32;
constexpr std::size_t MaxExecutablePath = 1 << 16;

// The raw bytes: a file name need not be valid UTF-8, and two executables must never share a
// lock because their names decode alike. /proc works before any QCoreApplication exists.
QByteArray ownExecutablePath() {
    QByteArray buffer(256, '\0');
    while (static_cast<std::size_t>(buffer.size()) <= MaxExecutablePath) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        if (length < buffer.size()) {
            buffer.truncate(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

bool isPlainNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// The hash tells executables apart and cannot contain a path separator; the prefix, made of
// plain characters only, lets a person see whose lock it is.
std::string lockFileName(const QByteArray& executablePath) {
    std::string prefix;
    for (const char c : executablePath.mid(executablePath.lastIndexOf('/') + 1)) {
        if (prefix.size() == MaxReadablePrefix) {
            break;
        }
        if (isPlainNameCharacter(c)) {
            prefix += c;
        }
    }
    if (prefix.empty()) {
        prefix = "instance";
    }
    const QByteArray digest =
        QCryptographicHash::hash(executablePath, QCryptographicHash::Sha256).toHex();
    return prefix + "-" + digest.toStdString() + ".lock";
}

bool waitForExclusiveLock(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + LockPatience;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(LockRetryInterval);
    }
}

// A flock rather than a pid file: the kernel drops it with the last descriptor, so an
// instance that was killed never keeps the next one out.
class FlockInstanceGuard final : public InstanceGuard {
public:
    FlockInstanceGuard()
        : executablePath_(ownExecutablePath()),
          name_(instanceNameOf(QFile::decodeName(executablePath_))) {}

    bool isSecondInstance() override {
        if (!refused_) {
            refused_ = !takeLock();
        }
        return *refused_;
    }

    QString InstanceName() const override { return name_; }

private:
    bool takeLock() {
        if (executablePath_.isEmpty()) {
            return false;
        }
        const auto directory = openLockDirectory();
        if (!directory) {
            return false;
        }
        UniqueFd lockFile(openat(directory->fd.get(), lockFileName(executablePath_).c_str(),
                                 O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!lockFile || !waitForExclusiveLock(lockFile.get())) {
            return false;
        }
        lockFile_ = std::move(lockFile);
        return true;
    }

    QByteArray executablePath_;
    QString name_;
    std::optional<bool> refused_;
    UniqueFd lockFile_;
};

}  // namespace

std::unique_ptr<InstanceGuard> makeInstanceGuard() {
    return std::make_unique<FlockInstanceGuard>();
}

}  // namespace virlok
