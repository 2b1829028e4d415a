#pragma once

// The Windows tests' stand-in program, started beside them (process_probe.cpp).

#include <windows.h>

#include <string>

#include "platform/windows/unique_handle.h"

namespace virlok::test {

// A file beside this test's executable, where the build puts its helpers.
inline std::wstring besideThisTest(const std::wstring& name) {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

// The stand-in program (process_probe.cpp), run from `program` without a window (a console of
// its own that none can see), with its standard output in `output` when one is given; ended,
// should it still run, when this goes.
class Started {
public:
    explicit Started(const std::wstring& program, const std::wstring& arguments,
                     HANDLE output = nullptr) {
        std::wstring command = L"\"" + program + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        if (output != nullptr) {
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdOutput = output;
            startup.hStdError = output;
        }
        PROCESS_INFORMATION started{};
        if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, output != nullptr,
                           CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started)) {
            CloseHandle(started.hThread);
            process_ = UniqueHandle(started.hProcess);
            id_ = started.dwProcessId;
        }
    }
    ~Started() {
        if (process_ && !ended()) {
            TerminateProcess(process_.get(), 1);
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    DWORD id() const { return id_; }
    bool running() const { return process_ && !ended(); }
    // Whether it has ended, waited for at most `patienceMs`.
    bool ended(DWORD patienceMs = 0) const {
        return WaitForSingleObject(process_.get(), patienceMs) == WAIT_OBJECT_0;
    }
    DWORD exitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }

private:
    UniqueHandle process_;
    DWORD id_ = 0;
};

// Long enough that only a program that is not ended runs past it.
inline constexpr DWORD EndPatienceMs = 30000;

}  // namespace virlok::test
