#include "cli/command_line.h"

#include <istream>
#include <mutex>
#include <optional>
#include <ostream>

#include "cli/commands.h"
#include "cli/options.h"
#include "engine/connection_texts.h"
#include "engine/connection_tracker.h"
#include "engine/forwarding_worker.h"
#include "engine/update_texts.h"
#include "image/image_choice.h"
#include "platform/error.h"
#include "protocol/commands.h"

namespace virlok::cli {

namespace {

std::vector<FoundDevice> findDevices(HidBackend& backend, const Options& options) {
    std::vector<FoundDevice> found;
    for (const HidDeviceInfo& info : backend.presentDevices()) {
        if (!isVirlok18(info)) {
            continue;
        }
        if (options.device && info.path != *options.device) {
            continue;
        }
        FoundDevice device{.info = info, .connection = nullptr, .failure = OpenFailure::None};
        device.connection = backend.open(info, device.failure);
        // A backend may return no connection and still leave the failure at None; it becomes Other
        // here, so a null connection in the list always carries a reason. The device is kept,
        // which lets the command report it as present but unopened.
        if (!device.connection && device.failure == OpenFailure::None) {
            device.failure = OpenFailure::Other;
        }
        found.push_back(std::move(device));
    }
    return found;
}

// Takes the lock, finds the devices and runs the command on them.
ExitCode runOnDevices(const Options& options, const Environment& environment, UpdateImage image) {
    const std::unique_ptr<InstanceGuard> guard = environment.makeGuard();
    if (guard->isSecondInstance()) {
        environment.err << "Программа обновления уже запущена (окно или командная строка); "
                           "закройте её и повторите\n";
        return ExitCode::LockHeld;
    }
    const std::unique_ptr<HidBackend> backend = environment.makeBackend();
    if (options.watch) {
        return runStation(options, environment, *backend, image);
    }
    std::vector<FoundDevice> devices = findDevices(*backend, options);
    if (devices.empty()) {
        environment.err << (options.device ? "Вирлок-18 " + *options.device + " не найден\n"
                                           : std::string("Вирлок-18 не найден\n"));
        return ExitCode::NoDevice;
    }
    switch (options.command) {
        case Command::List:
            return runList(options, environment, *backend, devices);
        case Command::Status:
            return runStatus(options, environment, *backend, devices);
        case Command::Update:
            return runUpdate(options, environment, *backend, devices, image);
        default:
            return ExitCode::UsageError;
    }
}

// What the forwarder of an update's run says, kept for its end: the progress owns standard
// error while it runs.
class RunForwarding {
public:
    explicit RunForwarding(const Environment& environment) : environment_(environment) {
        if (!environment.history || !environment.centralTarget) {
            return;
        }
        std::optional<CentralTarget> target;
        try {
            target = environment.centralTarget();
        } catch (const VirlokError& error) {
            said_ = errorReport(error);
            return;
        }
        if (target) {
            worker_ = std::make_unique<ForwardingWorker>(environment.history, *target,
                                                         [this](const std::string& text) {
                                                             const std::lock_guard lock(mutex_);
                                                             said_ = text;
                                                         });
        }
    }
    ~RunForwarding() {
        worker_.reset();
        if (!said_.empty()) {
            environment_.err << said_ << '\n';
        }
    }
    RunForwarding(const RunForwarding&) = delete;
    RunForwarding& operator=(const RunForwarding&) = delete;

private:
    const Environment& environment_;
    std::mutex mutex_;
    std::string said_;
    std::unique_ptr<ForwardingWorker> worker_;
};

ExitCode runGuardedCommand(const Options& options, const Environment& environment,
                           UpdateImage image) {
    try {
        const std::optional<RunForwarding> forwarding =
            options.command == Command::Update ? std::make_optional<RunForwarding>(environment)
                                               : std::nullopt;
        const ExitCode code = runOnDevices(options, environment, image);
        if (options.command == Command::Status) {
            printWaiting(environment);
        }
        return code;
    } catch (const VirlokError& error) {
        environment.err << errorReport(error) << '\n';
        return ExitCode::OtherFailure;
    }
}

}  // namespace

std::string Utf8(const QString& text) {
    return text.toStdString();
}

Unopened unopened(OpenFailure failure) {
    const UpdateOutcome outcome = outcomeOf(failure);
    switch (outcome) {
        case UpdateOutcome::AccessDenied:
            return {Utf8(AccessDeniedLine), outcome};
        case UpdateOutcome::Gone:
            return {"устройство отключено", outcome};
        case UpdateOutcome::Busy:
            return {"устройство занято другой программой", outcome};
        default:
            return {"устройство не открывается", outcome};
    }
}

namespace {

ExitCode runCommand(const std::vector<std::string>& arguments, const Environment& environment) {
    Options options;
    try {
        options = parseOptions(arguments);
    } catch (const VirlokError& error) {
        environment.err << environment.program << ": " << error.what()
                        << "\nПодробнее: " << environment.program << " --help\n";
        return ExitCode::UsageError;
    }
    if (options.command == Command::Help) {
        environment.out << helpText(environment.program);
        return ExitCode::Success;
    }
    if (options.command == Command::History) {
        return runHistory(options, environment);
    }
    if (options.command == Command::CentralSchema) {
        return runCentralSchema(environment);
    }
    if (options.command != Command::Version && options.command != Command::Update) {
        return runGuardedCommand(options, environment, {.bytes = {}, .placeholder = false});
    }

    // The image is checked before the lock is taken or any device is touched.
    ImageSources sources = environment.images;
    sources.file = options.image;
    sources.allowUnsigned = options.allowUnsigned;
    std::optional<FirmwareChoice> image;
    try {
        image = FirmwareChoice::resolve(sources);
    } catch (const VirlokError& error) {
        environment.err << errorReport(error) << '\n';
        return ExitCode::ImageRefused;
    }
    // What was passed over and why goes to standard error, whatever the command prints.
    for (const std::string& note : image->notes()) {
        environment.err << note << '\n';
    }
    const std::string signature = image->signatureWords();
    if (options.command == Command::Version) {
        environment.out << environment.program << " " VIRLOK_VERSION "\n"
                        << image->describe() << '\n';
        if (!signature.empty()) {
            environment.out << signature << '\n';
        }
        return ExitCode::Success;
    }
    environment.err << image->describe() << '\n';
    // A refusal is told with each device's result; an image let through unsigned by a note.
    if (image->signer()) {
        environment.err << signature << '\n';
    }
    return runGuardedCommand(options, environment, image->forUpdate());
}

}  // namespace

int runCommandLine(const std::vector<std::string>& arguments, const Environment& environment) {
    return static_cast<int>(runCommand(arguments, environment));
}

}  // namespace virlok::cli
