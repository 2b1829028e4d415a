#include <windows.h>

#include <timeapi.h>

#include "platform/precise_sleep.h"

namespace virlok {

// The clock's tick is the whole system's: asked for a millisecond only for as long as the
// sleep lasts, and given back at once.
void sleepPreciselyMs(int milliseconds) {
    const bool fine = timeBeginPeriod(1) == TIMERR_NOERROR;
    Sleep(static_cast<DWORD>(milliseconds));
    if (fine) {
        timeEndPeriod(1);
    }
}

}  // namespace virlok
