#include "app/application.h"
#include "cli/options.h"
#include "cli/system_entry.h"
#include "platform/arguments.h"
#include "platform/process_hardening.h"

int main(int argc, char** argv) {
    // Before anything loads a library by name: a library left in the current folder or on
    // PATH is never taken for a system one. A system that will not have it keeps its own
    // order, as before.
    virlok::restrictLibrarySearch();
    const std::vector<std::string> arguments = virlok::programArguments(argc, argv);
    if (virlok::cli::isCommandLine(arguments)) {
        return virlok::cli::runProcessCommandLine(
            arguments, "virlok-updater", [] { return virlok::makeSystemHidBackend(); },
            virlok::UpdateHistory::forUser(), virlok::centralTargetForUser);
    }
    return virlok::runApplication(
        argc, argv, [] { return virlok::makeSystemHidBackend(); }, virlok::UpdateHistory::forUser(),
        {}, {}, virlok::centralTargetForUser);
}
