#include "platform/windows/console_events.h"

#include <atomic>
#include <cstdio>

#include "platform/console.h"

namespace virlok {

namespace {

// Under the 5 s the system gives a closing console's processes.
constexpr DWORD FinishWaitMs = 4500;

std::atomic<bool> stopSignalled{false};

// Set once the command has finished. Never closed: the console's handler may wait on it until
// the process's last moment, and closing a handle that is waited on leaves the wait undefined;
// the system closes it with the process.
HANDLE finishedEvent() {
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

}  // namespace

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            stopSignalled.store(true);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            stopSignalled.store(true);
            if (const HANDLE finished = finishedEvent()) {
                WaitForSingleObject(finished, FinishWaitMs);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

void catchStopSignals() {
    finishedEvent();
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool stopRequested() {
    return stopSignalled.load();
}

void commandFinished() {
    std::fflush(nullptr);
    if (const HANDLE finished = finishedEvent()) {
        SetEvent(finished);
    }
}

}  // namespace virlok
