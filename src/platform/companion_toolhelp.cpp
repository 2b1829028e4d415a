// The companion measuring program on Windows, found in a process snapshot and ended directly:
// at start-up not waited for, at the start of an update waited for. No other program is
// started for it: a command found by its bare name would be looked for in the program's and
// the current folder first, where anyone may have left one.

#include <windows.h>

#include <tlhelp32.h>

#include <thread>
#include <vector>

#include "platform/companion.h"
#include "platform/windows/unique_handle.h"

namespace virlok {

namespace {

const wchar_t* const CompanionImage = L"Lumetra.exe";
constexpr std::chrono::milliseconds PollInterval{10};

std::vector<DWORD> companions() {
    std::vector<DWORD> found;
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return found;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        // Image names match regardless of case, as taskkill matches them.
        if (CompareStringOrdinal(entry.szExeFile, -1, CompanionImage, -1, TRUE) == CSTR_EQUAL) {
            found.push_back(entry.th32ProcessID);
        }
    }
    return found;
}

void terminate(const std::vector<DWORD>& processes) {
    for (const DWORD id : processes) {
        const UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, id));
        if (process) {
            TerminateProcess(process.get(), 1);
        }
    }
}

}  // namespace

void terminateCompanion() {
    terminate(companions());
}

bool endCompanionAndWait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::vector<DWORD> alive = companions();
        if (alive.empty()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        terminate(alive);
        std::this_thread::sleep_for(PollInterval);
    }
}

}  // namespace virlok
