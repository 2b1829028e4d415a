#include <windows.h>

#include <shellapi.h>

#include <QString>
#include <memory>

#include "platform/arguments.h"

namespace virlok {

namespace {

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
        arguments.push_back(QString::fromWCharArray(wide.get()[i]).toStdString());
    }
    return arguments;
}

}  // namespace virlok
