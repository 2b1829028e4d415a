#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "engine/update_outcome.h"
#include "image/firmware_image.h"

namespace virlok::test {

// The command line run in-process on the backend `makeBackend` gives, as on a service bench
// with no terminal: no instance lock, no companion to end, no stop signals. What it prints is
// kept for a failure message.
class QuietCommandLine {
public:
    // Updates are recorded in `history`, where one is given.
    explicit QuietCommandLine(std::function<std::unique_ptr<HidBackend>()> makeBackend,
                              std::shared_ptr<UpdateHistory> history = nullptr)
        : makeBackend_(std::move(makeBackend)), history_(std::move(history)) {}

    ExitCode run(const std::vector<std::string>& arguments) {
        const cli::Environment environment{
            .makeBackend = makeBackend_,
            .makeGuard = [] { return std::make_unique<FreeGuard>(); },
            .endCompanion = [] { return CompanionOutcome{}; },
            // The build's own image, never the system's: what is installed on the machine
            // that runs a test or a benchmark is no part of it.
            .images = {.file = {},
                       .builtIn = FirmwareImage(),
                       .builtInIsPlaceholder = firmwareImageIsPlaceholder(),
                       .systemFiles = {},
                       .trust = trust},
            .program = "virlok-updater",
            .out = output ? *output : out_,
            .err = err_,
            .in = in_,
            .terminal = false,
            .terminalColumns = {},
            .sleep =
                [](int milliseconds) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
                },
            // The figures are the writing's: logind's round trip is left out.
            .sleepInhibitor = [](const QString&) { return std::unique_ptr<SleepInhibitor>(); },
            .now = [] { return std::chrono::steady_clock::now(); },
            .catchStopSignals = [] {},
            .stopRequested = [this] { return stopRequested && stopRequested(); },
            .outputColumns = [this] { return outputColumns; },
            .history = history_,
            .centralTarget = centralTarget,
        };
        return static_cast<ExitCode>(cli::runCommandLine(arguments, environment));
    }

    // The width of the terminal that standard output stands for; 0: none.
    int outputColumns = 0;
    // Where the history is forwarded; none: nowhere.
    std::function<std::optional<CentralTarget>()> centralTarget;
    // Where standard output goes instead of being kept: for a run watched while it goes on.
    std::ostream* output = nullptr;
    // The keys a signed image is checked with; by default the program's own.
    TrustSources trust = {};
    // Asked as the stop signals would be: a station's run ends once it says yes.
    std::function<bool()> stopRequested;

    std::string printed() const { return out_.str() + err_.str(); }
    std::string out() const { return out_.str(); }
    std::string err() const { return err_.str(); }
    // Forgets what was printed, for the next run's own.
    void forget() {
        out_.str({});
        err_.str({});
    }

private:
    class FreeGuard final : public InstanceGuard {
    public:
        bool isSecondInstance() override { return false; }
        QString InstanceName() const override { return {}; }
    };

    std::function<std::unique_ptr<HidBackend>()> makeBackend_;
    std::shared_ptr<UpdateHistory> history_;
    std::ostringstream out_;
    std::ostringstream err_;
    std::istringstream in_;
};

}  // namespace virlok::test
