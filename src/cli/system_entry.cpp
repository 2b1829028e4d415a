#include "cli/system_entry.h"

#include <unistd.h>

#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <iostream>
#include <thread>

#include "cli/command_line.h"
#include "cli/terminal_columns.h"
#include "platform/companion.h"

namespace virlok::cli {

namespace {

std::atomic<bool> stopSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onStopSignal(int /*signal*/) {
    stopSignalled.store(true);
}

// SA_RESTART: a transfer or a sleep that the signal lands in goes on to its end, so a block
// is never cut in half; the writer looks at the flag between bursts. A closed terminal
// (SIGHUP) ends the writing the same way as Ctrl-C.
void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int stopSignal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(stopSignal, &action, nullptr);
    }
}

}  // namespace

int runProcessCommandLine(const std::vector<std::string>& arguments, const std::string& program,
                          const std::function<std::unique_ptr<HidBackend>()>& makeBackend) {
    // A reader of the progress that goes away must not end an update half-way: a write to it
    // fails instead, and the writing goes on.
    signal(SIGPIPE, SIG_IGN);
    // The sleep inhibitor speaks to logind through Qt's D-Bus, which needs an application
    // object; nothing runs its event loop.
    int argc = 1;
    std::string name = program;
    char* argv[] = {name.data(), nullptr};
    const QCoreApplication application(argc, argv);
    const Environment environment{
        .makeBackend = makeBackend,
        .makeGuard = [] { return makeInstanceGuard(); },
        .endCompanion = [] { return endCompanionAndWait(); },
        .images = {},
        .program = program,
        .out = std::cout,
        .err = std::cerr,
        .in = std::cin,
        .terminal = isatty(STDERR_FILENO) == 1,
        .terminalColumns = [] { return terminalColumnsOf(STDERR_FILENO); },
        .sleep =
            [](int milliseconds) {
                std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            },
        .sleepInhibitor = inhibitSleep,
        .now = [] { return std::chrono::steady_clock::now(); },
        .catchStopSignals = catchStopSignals,
        .stopRequested = [] { return stopSignalled.load(); },
    };
    return runCommandLine(arguments, environment);
}

}  // namespace virlok::cli
