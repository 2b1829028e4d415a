// Builds without Qt D-Bus have no way to ask for an inhibitor.

#include "platform/sleep_inhibitor.h"

namespace virlok {

std::unique_ptr<SleepInhibitor> inhibitSleep(const QString&) {
    return nullptr;
}

}  // namespace virlok
