#include <windows.h>

#include <shellapi.h>

#include <memory>

#include "platform/arguments.h"

namespace virlok {

namespace {

std::string utf8(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), length, nullptr, nullptr);
    bytes.pop_back();
    return bytes;
}

struct LocalFreeing {
    void operator()(wchar_t** memory) const { LocalFree(memory); }
};

}  // namespace

// The system's own wide command line, split as the C runtime splits it; argv is the fallback
// should that fail.
std::vector<std::string> programArguments(int argc, char** argv) {
    int count = 0;
    const std::unique_ptr<wchar_t*, LocalFreeing> wide(
        CommandLineToArgvW(GetCommandLineW(), &count));
    if (!wide) {
        return {argv + 1, argv + argc};
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        arguments.push_back(utf8(wide.get()[i]));
    }
    return arguments;
}

}  // namespace virlok
