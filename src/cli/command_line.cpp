/*
 * Turns the arguments into one command and its exit code. Help and history are answered at once,
 * version and update resolve an image first, and whatever needs devices goes through
 * runGuardedCommand to runOnDevices, which takes the instance guard, opens the devices and hands
 * them to the command. VirlokError is caught separately around parsing, the image and the device
 * work, so the exit code tells which stage failed.
 */
#include "cli/command_line.h"

#include <istream>
#include <optional>
#include <ostream>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/options.h"
#include "engine/connection_texts.h"
#include "engine/connection_tracker.h"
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
int runOnDevices(const Options& options, const Environment& environment, UpdateImage image) {
    // Declared before the backend and the devices, so it is destroyed after them: the connections
    // close first, then the backend goes, and only then is the lock given up.
    const std::unique_ptr<InstanceGuard> guard = environment.makeGuard();
    if (guard->isSecondInstance()) {
        environment.err << "Программа обновления уже запущена (окно или командная строка); "
                           "закройте её и повторите\n";
        return LockHeld;
    }
    const std::unique_ptr<HidBackend> backend = environment.makeBackend();
    std::vector<FoundDevice> devices = findDevices(*backend, options);
    // Devices that failed to open count as found, so NoDevice here means that no listed device
    // matched.
    if (devices.empty()) {
        environment.err << (options.device ? "Вирлок-18 " + *options.device + " не найден\n"
                                           : std::string("Вирлок-18 не найден\n"));
        return NoDevice;
    }
    switch (options.command) {
        case Command::List:
            return runList(options, environment, *backend, devices);
        case Command::Status:
            return runStatus(options, environment, *backend, devices);
        case Command::Update:
            return runUpdate(options, environment, *backend, devices, image);
        default:
            return UsageError;
    }
}

int runGuardedCommand(const Options& options, const Environment& environment, UpdateImage image) {
    try {
        // The report comes after runOnDevices has unwound, with its connections closed and the
        // guard released.
        return runOnDevices(options, environment, image);
    } catch (const VirlokError& error) {
        environment.err << errorReport(error) << '\n';
        return OtherFailure;
    }
}

}  // namespace

std::string Utf8(const QString& text) {
    return text.toStdString();
}

// A full switch, so that a new reason does not pass unnoticed as "other".
Unopened unopened(OpenFailure failure) {
    switch (failure) {
        case OpenFailure::AccessDenied:
            return {Utf8(AccessDeniedLine), AccessDenied, "access denied"};
        case OpenFailure::Gone:
            return {"устройство отключено", NoDevice, "cannot open"};
        case OpenFailure::Busy:
            return {"устройство занято другой программой", LockHeld, "busy"};
        case OpenFailure::None:
        case OpenFailure::Other:
            break;
    }
    return {"устройство не открывается", OtherFailure, "cannot open"};
}

int runCommandLine(const std::vector<std::string>& arguments, const Environment& environment) {
    Options options;
    try {
        options = parseOptions(arguments);
    } catch (const VirlokError& error) {
        environment.err << environment.program << ": " << error.what()
                        << "\nПодробнее: " << environment.program << " --help\n";
        return UsageError;
    }
    if (options.command == Command::Help) {
        environment.out << helpText(environment.program);
        return Success;
    }
    if (options.command == Command::History) {
        return runHistory(options, environment);
    }
    if (options.command != Command::Version && options.command != Command::Update) {
        // These commands write no firmware, so they get an empty image and a bad image file cannot
        // stop them.
        return runGuardedCommand(options, environment, {.bytes = {}, .placeholder = false});
    }

    // The image is checked before the lock is taken or any device is touched.
    ImageSources sources = environment.images;
    // The sources are a copy, so the environment stays as it came; a file it named itself is
    // replaced by the option's value.
    sources.file = options.image;
    std::optional<FirmwareChoice> image;
    try {
        image = FirmwareChoice::resolve(sources);
    } catch (const VirlokError& error) {
        environment.err << errorReport(error) << '\n';
        return ImageRefused;
    }
    if (options.command == Command::Version) {
        environment.out << environment.program << " " VIRLOK_VERSION "\n"
                        << image->describe() << '\n';
        return Success;
    }
    // An update names its image on err, where version uses out, so that out is left to the
    // command's own output.
    environment.err << image->describe() << '\n';
    return runGuardedCommand(options, environment, image->forUpdate());
}

}  // namespace virlok::cli
