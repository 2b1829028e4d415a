// One instance per executable on Windows: a named semaphore with a single count, taken and kept.
// The system destroys it with the last handle, which a process holds until it ends, however it
// ends, so an instance that was killed never keeps the next one out. Unlike a mutex, it is not
// taken twice by the same thread: a second guard in one process is refused, as a second flock
// is on Linux. The semaphore is named after the executable's final path, so that another
// spelling of it (another case, an 8.3 name, a `subst` drive) starts no second instance.

#include <windows.h>

#include <QString>
#include <optional>
#include <string>

#include "platform/instance_guard.h"
#include "platform/windows/executable_identity.h"
#include "platform/windows/unique_handle.h"

namespace virlok {

namespace {

constexpr DWORD LockPatienceMs = 50;

std::wstring ownExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

class SemaphoreInstanceGuard final : public InstanceGuard {
public:
    SemaphoreInstanceGuard() {
        const std::wstring path = ownExecutablePath();
        if (!path.empty()) {
            name_ = instanceNameOf(QString::fromStdWString(finalPathOf(path)));
            semaphoreName_ = guardNameOf(path);
        }
    }

    bool isSecondInstance() override {
        if (!refused_) {
            refused_ = !takeCount();
        }
        return *refused_;
    }

    QString InstanceName() const override { return name_; }

private:
    bool takeCount() {
        if (semaphoreName_.isEmpty()) {
            return false;
        }
        UniqueHandle semaphore(
            CreateSemaphoreW(nullptr, 1, 1, semaphoreName_.toStdWString().c_str()));
        if (!semaphore || WaitForSingleObject(semaphore.get(), LockPatienceMs) != WAIT_OBJECT_0) {
            return false;
        }
        semaphore_ = std::move(semaphore);
        return true;
    }

    QString name_;
    QString semaphoreName_;
    std::optional<bool> refused_;
    // Its count is never given back: the handle's end with the guard or the process is what
    // lets the next instance in.
    UniqueHandle semaphore_;
};

}  // namespace

std::unique_ptr<InstanceGuard> makeInstanceGuard() {
    return std::make_unique<SemaphoreInstanceGuard>();
}

}  // namespace virlok
