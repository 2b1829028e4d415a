#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>

#include "platform/console.h"
#include "platform/terminal_columns.h"

namespace virlok {

namespace {

std::atomic<bool> stopSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onStopSignal(int /*signal*/) {
    stopSignalled.store(true);
}

}  // namespace

// A reader of the progress that goes away must not end an update half-way: a write to it
// fails instead, and the writing goes on.
void prepareStandardStreams() {
    signal(SIGPIPE, SIG_IGN);
}

std::istream& standardInput() {
    return std::cin;
}

bool errorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

int errorTerminalColumns() {
    return terminalColumnsOf(STDERR_FILENO);
}

int outputTerminalColumns() {
    return terminalColumnsOf(STDOUT_FILENO);
}

// SA_RESTART: a transfer or a sleep that the signal lands in goes on to its end. A closed
// terminal (SIGHUP) ends the writing the same way as Ctrl-C.
void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int stopSignal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(stopSignal, &action, nullptr);
    }
}

bool stopRequested() {
    return stopSignalled.load();
}

// Nothing waits for it: a closed terminal's SIGHUP only raises the flag, and the process ends
// once the command is over.
void commandFinished() {}

}  // namespace virlok
