#pragma once

#include <QString>
#include <memory>

namespace virlok {

// One running instance per executable file. The guard holds what it took until it is
// destroyed; the system gives it back when the process dies, however it dies.
class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
    // True when this start must be refused: another instance holds the guard (waited for at
    // most 50 ms), or the guard could not be set up. Decided at the first call; later calls
    // give the same answer.
    virtual bool isSecondInstance() = 0;
    // The executable's full path with forward slashes, at most 255 UTF-16 code units: the
    // caption of the refusal box. What the guard is named is made from the same path.
    virtual QString InstanceName() const = 0;
};

std::unique_ptr<InstanceGuard> makeInstanceGuard();

// The guard's name for an executable's full path: forward slashes, cut to 255 UTF-16 code
// units without splitting a pair.
QString instanceNameOf(QString executablePath);

}  // namespace virlok
