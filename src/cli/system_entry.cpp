#include "cli/system_entry.h"

#include <QCoreApplication>
#include <chrono>
#include <iostream>

#include "cli/command_line.h"
#include "platform/companion.h"
#include "platform/console.h"
#include "platform/precise_sleep.h"

namespace virlok::cli {

int runProcessCommandLine(const std::vector<std::string>& arguments, const std::string& program,
                          const std::function<std::unique_ptr<HidBackend>()>& makeBackend,
                          std::shared_ptr<UpdateHistory> history,
                          std::function<std::optional<CentralTarget>()> centralTarget,
                          std::function<bool()> alsoStop) {
    prepareStandardStreams();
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
        .in = standardInput(),
        .terminal = errorIsTerminal(),
        .terminalColumns = errorTerminalColumns,
        .sleep = sleepPreciselyMs,
        .sleepInhibitor = inhibitSleep,
        .now = [] { return std::chrono::steady_clock::now(); },
        .catchStopSignals = catchStopSignals,
        .stopRequested = [alsoStop = std::move(
                              alsoStop)] { return stopRequested() || (alsoStop && alsoStop()); },
        .outputColumns = outputTerminalColumns,
        .history = std::move(history),
        .centralTarget = std::move(centralTarget),
    };
    const int code = runCommandLine(arguments, environment);
    std::cout.flush();
    std::cerr.flush();
    commandFinished();
    return code;
}

}  // namespace virlok::cli
