#include <chrono>
#include <thread>

#include "platform/precise_sleep.h"

namespace virlok {

// The kernel's high-resolution timers end a sleep on time.
void sleepPreciselyMs(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace virlok
