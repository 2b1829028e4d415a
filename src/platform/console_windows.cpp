#include <windows.h>

#include <io.h>

#include <cstdio>
#include <iostream>

#include "platform/console.h"
#include "platform/windows/console_input.h"

namespace virlok {

namespace {

bool errorBuffer(CONSOLE_SCREEN_BUFFER_INFO& info, DWORD stream = STD_ERROR_HANDLE) {
    return GetConsoleScreenBufferInfo(GetStdHandle(stream), &info) != 0;
}

int windowColumns(DWORD stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!errorBuffer(info, stream)) {
        return 0;
    }
    return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace

// The desktop program gets no console from the system: started from one without redirection,
// it writes to its parent's. The console twin (virlok-updater.com) has its console from the
// start. Both write UTF-8, which a console shows as such only when told; a pipe or a file gets
// the bytes as they are.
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

// The C runtime's standard input, rather than the process's standard handle, which a desktop
// program that took its parent's console does not have.
std::istream& standardInput() {
    const int descriptor = _fileno(stdin);
    const auto input = reinterpret_cast<HANDLE>(descriptor < 0 ? -1 : _get_osfhandle(descriptor));
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || GetConsoleMode(input, &mode) == 0) {
        return std::cin;
    }
    // The C runtime's standard input owns the handle and keeps it open.
    static ConsoleInputBuffer console(input);
    static std::istream stream(&console);
    return stream;
}

bool errorIsTerminal() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    return errorBuffer(info);
}

int errorTerminalColumns() {
    return windowColumns(STD_ERROR_HANDLE);
}

int outputTerminalColumns() {
    return windowColumns(STD_OUTPUT_HANDLE);
}

}  // namespace virlok
