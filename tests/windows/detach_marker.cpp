// A library whose detach code says that it ran, as the detach code of any library a program
// loads runs when the program ends through ExitProcess.

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_DETACH) {
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "detached", 8, &written, nullptr);
    }
    return TRUE;
}
