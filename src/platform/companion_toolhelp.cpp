// The companion measuring program on Windows: ended at start-up by the system's own
// task-termination command, hidden and not waited for; at the start of an update found and
// ended directly and waited for, which costs a millisecond where starting taskkill costs many.

#include <windows.h>

#include <tlhelp32.h>

#include <string>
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

}  // namespace

void terminateCompanion() {
    std::wstring command = std::wstring(L"taskkill /F /IM ") + CompanionImage;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                       nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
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
        for (const DWORD id : alive) {
            const UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, id));
            if (process) {
                TerminateProcess(process.get(), 1);
            }
        }
        std::this_thread::sleep_for(PollInterval);
    }
}

}  // namespace virlok
