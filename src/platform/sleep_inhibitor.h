#pragma once

#include <QString>
#include <memory>

namespace virlok {

// Keeps the computer from suspending while it lives: a firmware write cut off by suspend
// leaves the device without a program.
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;
};

// Asks the system's power manager for a sleep inhibitor, naming the reason. Empty where none
// can be had (no power manager, no permission): the caller goes on without one.
std::unique_ptr<SleepInhibitor> inhibitSleep(const QString& why);

}  // namespace virlok
