#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/progress_board.h"
#include "engine/central_settings.h"
#include "engine/update_engine.h"
#include "engine/update_history.h"
#include "image/image_choice.h"
#include "platform/hid/hid_backend.h"
#include "platform/instance_guard.h"

namespace virlok::cli {

// What the command line works with, so that tests can run it on the simulated bus.
struct Environment {
    std::function<std::unique_ptr<HidBackend>()> makeBackend;
    std::function<std::unique_ptr<InstanceGuard>()> makeGuard;
    // Ends the measuring program before a device is written and waits for it to be gone,
    // bounded: false when it is still there.
    CompanionEnd endCompanion;
    // Where the image of an update and of `--version` is looked for; `--image` adds its file.
    ImageSources images;
    // The executable's name, as its messages and `--help` give it.
    std::string program = "virlok-updater";
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
    // Whether `err` is a terminal: progress bars instead of one line per tenth.
    bool terminal = false;
    // The terminal's width, asked for every frame of the bars.
    Columns terminalColumns;
    std::function<void(int milliseconds)> sleep;
    // What keeps the computer awake while a device is written.
    SleepInhibitorSource sleepInhibitor;
    Clock now;
    // From here on Ctrl-C, SIGTERM and SIGHUP no longer end the program but ask the writing to
    // stop; before, they end it at once.
    std::function<void()> catchStopSignals;
    // Ctrl-C, SIGTERM or SIGHUP has come since catchStopSignals.
    std::function<bool()> stopRequested;
    // The width of the terminal standard output goes to, asked for every table; 0 or none: no
    // terminal, nothing is cut.
    Columns outputColumns = {};
    // Where updates are recorded and `history` reads; none: nowhere.
    std::shared_ptr<UpdateHistory> history = nullptr;
    // The central store the history is forwarded to, as the face's settings name it; none, or a
    // function that gives none: forwarding is off. Throws VirlokError for settings it refuses.
    std::function<std::optional<CentralTarget>()> centralTarget = {};
};

// Runs one command (the program name not among the arguments) and returns the exit code.
int runCommandLine(const std::vector<std::string>& arguments, const Environment& environment);

}  // namespace virlok::cli
