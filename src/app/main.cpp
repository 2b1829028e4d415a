/*
 * Picks the command line or the window from the arguments alone. Both get the same system HID
 * backend factory and per-user history, and the one picked supplies the exit code.
 */
#include "app/application.h"
#include "cli/options.h"
#include "cli/system_entry.h"
#include "platform/arguments.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = virlok::programArguments(argc, argv);
    if (virlok::cli::isCommandLine(arguments)) {
        return virlok::cli::runProcessCommandLine(
            arguments, "virlok-updater", [] { return virlok::makeSystemHidBackend(); },
            virlok::UpdateHistory::forUser());
    }
    return virlok::runApplication(
        argc, argv, [] { return virlok::makeSystemHidBackend(); },
        virlok::UpdateHistory::forUser());
}
