#include <sys/prctl.h>

#include <chrono>
#include <thread>

#include "platform/precise_sleep.h"

namespace virlok {

// The kernel lets a normal thread's sleep run 50 µs over, to gather wake-ups: a twentieth of
// every pause between two bursts. The sleeping thread asks for none, once.
void sleepPreciselyMs(int milliseconds) {
    thread_local const bool exact = ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    static_cast<void>(exact);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace virlok
