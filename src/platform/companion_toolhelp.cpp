// The companion measuring program on Windows, found in a process snapshot and ended directly:
// at start-up not waited for, at the start of an update waited for. No other program is
// started for it: a command found by its bare name would be looked for in the program's and
// the current folder first, where anyone may have left one. Only the processes of this
// program's own session are ended: another session's is another user's.

#include <windows.h>

#include <tlhelp32.h>

#include <optional>
#include <thread>
#include <vector>

#include "platform/companion.h"
#include "platform/windows/unique_handle.h"

namespace virlok {

namespace {

const wchar_t* const CompanionImage = L"Lumetra.exe";
constexpr std::chrono::milliseconds PollInterval{10};

struct Found {
    DWORD id;
    // None where the system does not tell: a process of another user's, as far as this one
    // may know.
    std::optional<DWORD> session;
};

std::optional<DWORD> sessionOf(DWORD process) {
    DWORD session = 0;
    return ProcessIdToSessionId(process, &session) ? std::optional<DWORD>(session) : std::nullopt;
}

std::vector<Found> companions() {
    std::vector<Found> found;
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
            found.push_back({entry.th32ProcessID, sessionOf(entry.th32ProcessID)});
        }
    }
    return found;
}

bool isOwn(const Found& found) {
    static const std::optional<DWORD> own = sessionOf(GetCurrentProcessId());
    return own && found.session == own;
}

void terminate(const std::vector<Found>& processes) {
    for (const Found& found : processes) {
        const UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, found.id));
        if (process) {
            TerminateProcess(process.get(), 1);
        }
    }
}

std::string ownerOf(const Found& found) {
    return found.session ? "сеанс " + std::to_string(*found.session) : "сеанс не известен";
}

}  // namespace

void terminateCompanion() {
    std::vector<Found> own;
    for (const Found& found : companions()) {
        if (isOwn(found)) {
            own.push_back(found);
        }
    }
    terminate(own);
}

CompanionOutcome endCompanionAndWait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    CompanionOutcome outcome;
    for (bool first = true;; first = false) {
        std::vector<Found> own;
        for (const Found& found : companions()) {
            if (isOwn(found)) {
                own.push_back(found);
            } else if (first) {
                outcome.others.push_back({found.id, ownerOf(found)});
            }
        }
        if (own.empty()) {
            return outcome;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            outcome.ended = false;
            return outcome;
        }
        terminate(own);
        std::this_thread::sleep_for(PollInterval);
    }
}

}  // namespace virlok
