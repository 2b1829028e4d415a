// A stand-in program for the process tests. `idle` waits a while and ends: under the
// companion's name, or left in a folder as a command of the system's. `exit CODE` and
// `end CODE` load a library that says on standard output when its detach code runs, then end
// through exit() or endProcessNow. `load NAME` and `restricted-load NAME` load the library
// NAME by its bare name, the latter after the program's own restriction of where libraries are
// looked for, and end with 0 when it was found, 1 when not (2: the restriction was refused).

#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/process_end.h"
#include "platform/process_hardening.h"

int main(int argc, char** argv) {
    if (argc == 3 &&
        (std::string_view(argv[1]) == "load" || std::string_view(argv[1]) == "restricted-load")) {
        if (std::string_view(argv[1]) == "restricted-load" && !virlok::restrictLibrarySearch()) {
            return 2;
        }
        const std::string name(argv[2]);
        return LoadLibraryA(name.c_str()) != nullptr ? 0 : 1;
    }
    if (argc == 3) {
        if (LoadLibraryW(L"detach_marker.dll") == nullptr) {
            return 100;
        }
        const int code = std::atoi(argv[2]);
        if (std::string_view(argv[1]) == "end") {
            virlok::endProcessNow(code);
        }
        std::exit(code);
    }
    // Long enough for any test to see it running, short enough not to outlive a failed one.
    Sleep(60000);
    return 0;
}
