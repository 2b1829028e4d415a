#include "app/application.h"
#include "cli/options.h"
#include "cli/system_entry.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (virlok::cli::IsCommandLine(arguments)) {
        return virlok::cli::RunSystemCommandLine(arguments);
    }
    return virlok::RunApplication(argc, argv, [] { return virlok::makeSystemHidBackend(); });
}
