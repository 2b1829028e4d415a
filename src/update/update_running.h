#pragma once

#include <QString>
#include <memory>

#include "platform/sleep_inhibitor.h"

namespace virlok {

// Whether an update runs, from the erase until the firmware is marked valid or the update stops.
// While it is true the computer is kept from suspending; every way of setting it false, and the
// window's end, lets go of that.
class UpdateRunningFlag {
public:
    UpdateRunningFlag& operator=(bool running) {
        if (running && !running_) {
            inhibitor_ = inhibitSleep(QStringLiteral("Обновление прошивки Вирлок-18"));
        } else if (!running) {
            inhibitor_.reset();
        }
        running_ = running;
        return *this;
    }
    operator bool() const { return running_; }
    bool holdsSleepInhibitor() const { return inhibitor_ != nullptr; }

private:
    bool running_ = false;
    std::unique_ptr<SleepInhibitor> inhibitor_;
};

}  // namespace virlok
