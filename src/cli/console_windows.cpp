#include <windows.h>

#include <atomic>
#include <cstdio>

#include "cli/console.h"

namespace virlok::cli {

namespace {

std::atomic<bool> stopSignalled{false};

// The system runs this on a thread of its own.
BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            stopSignalled.store(true);
            return TRUE;
        default:
            return FALSE;
    }
}

bool errorBuffer(CONSOLE_SCREEN_BUFFER_INFO& info) {
    return GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) != 0;
}

}  // namespace

// The program is a desktop one, which the system gives no console: started from one without
// redirection, it writes to its parent's. It writes UTF-8, which a console shows as such only
// when told; a pipe or a file gets the bytes as they are.
void prepareStandardStreams() {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    const bool redirected = error != nullptr && error != INVALID_HANDLE_VALUE;
    if (!redirected && AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
        std::freopen("CONIN$", "r", stdin);
    }
    SetConsoleOutputCP(CP_UTF8);
}

bool errorIsTerminal() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    return errorBuffer(info);
}

int errorTerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!errorBuffer(info)) {
        return 0;
    }
    return info.srWindow.Right - info.srWindow.Left + 1;
}

// A closed console window ends the process once the handler returns, some seconds later at
// the most; Ctrl-C and Ctrl-Break leave it the time it needs.
void catchStopSignals() {
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool stopRequested() {
    return stopSignalled.load();
}

}  // namespace virlok::cli
