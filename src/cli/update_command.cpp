// update: every chosen device on its own engine and thread, with a summary at the end.

#include <algorithm>
#include <istream>
#include <optional>
#include <ostream>
#include <thread>

#include "cli/commands.h"
#include "cli/device_session.h"
#include "cli/exit_codes.h"
#include "monitor/status_values.h"

namespace virlok::cli {

namespace {

struct Result {
    int code = Success;
    std::string text;
};

Result resultOf(UpdateOutcome outcome, bool stopRequested) {
    switch (outcome) {
        case UpdateOutcome::Succeeded:
            return {Success, "прошивка обновлена"};
        case UpdateOutcome::EraseFailed:
            return {EraseFailed,
                    "сбой очистки; прошивка устройства прежняя или повреждена, "
                    "повторите обновление"};
        case UpdateOutcome::BlockFailed:
            return {BlockFailed,
                    "сбой записи блока; устройство ждёт полного обновления "
                    "(маркер 0x88)"};
        case UpdateOutcome::Stopped:
            if (stopRequested) {
                return {Interrupted, "прервано; устройство ждёт полного обновления (маркер 0x88)"};
            }
            return {OtherFailure, "обновление остановлено; устройство ждёт полного обновления"};
        case UpdateOutcome::CompletionFailed:
            return {OtherFailure,
                    "все блоки записаны, но маркер прошивки не записан; "
                    "повторите обновление"};
        case UpdateOutcome::None:
            if (stopRequested) {
                return {Interrupted, "прервано до начала обновления; прошивка не тронута"};
            }
            return {OtherFailure, "обновление не начато"};
        default:
            return {OtherFailure, "устройство не отвечает, обновление не начато"};
    }
}

bool confirmed(const Environment& environment, const std::vector<std::string>& nodes) {
    environment.err << "Обновить прошивку Вирлок-18:";
    for (const std::string& node : nodes) {
        environment.err << ' ' << node;
    }
    environment.err << "? [д/Н] " << std::flush;
    std::string answer;
    if (!std::getline(environment.in, answer)) {
        environment.err << '\n';
        return false;
    }
    return answer == "д" || answer == "Д" || answer == "да" || answer == "Да" || answer == "y" ||
           answer == "Y" || answer == "yes";
}

// The devices the command is meant for; nullopt after telling the user why there is none.
std::optional<std::vector<FoundDevice*>> chosen(const Options& options,
                                                const Environment& environment,
                                                std::vector<FoundDevice>& devices) {
    if (devices.size() > 1 && !options.all && !options.device) {
        environment.err << "Подключено несколько Вирлок-18: укажите --device УЗЕЛ или --all\n";
        return std::nullopt;
    }
    std::vector<FoundDevice*> chosen;
    for (FoundDevice& device : devices) {
        chosen.push_back(&device);
    }
    return chosen;
}

struct Planned {
    FoundDevice* device;
    std::unique_ptr<DeviceSession> session;
    Result result;
};

}  // namespace

int runUpdate(const Options& options, const Environment& environment,
              std::vector<FoundDevice>& devices, std::span<const std::uint8_t> image) {
    const std::optional<std::vector<FoundDevice*>> targets = chosen(options, environment, devices);
    if (!targets) {
        return UsageError;
    }
    std::vector<std::string> nodes;
    for (const FoundDevice* device : *targets) {
        nodes.push_back(device->info.path);
    }
    ProgressBoard board(environment.err, environment.terminal, nodes, environment.now);

    std::vector<Planned> planned;
    for (std::size_t index = 0; index < targets->size(); ++index) {
        FoundDevice& device = *(*targets)[index];
        Planned plan{.device = &device, .session = {}, .result = {}};
        if (!device.connection) {
            plan.result = {openFailureCode(device.failure), openFailureText(device.failure)};
            planned.push_back(std::move(plan));
            continue;
        }
        plan.session = std::make_unique<DeviceSession>(
            std::move(device.connection),
            SessionOutput{
                .line = [&board, index](const QString& line) { board.message(index, Utf8(line)); },
                .progress = [&board, index](int value,
                                            int maximum) { board.progress(index, value, maximum); },
                .sleep = environment.sleep},
            image);
        // A device that browns out in the middle of the writing waits for a whole update
        // again: do not start one on a weak battery.
        const PollReading& reading = plan.session->poll();
        if (!reading.marker) {
            plan.result = {OtherFailure, "устройство не отвечает, обновление не начато"};
            plan.session.reset();
        } else if (reading.battery && reading.battery->low && !options.force) {
            plan.result = {BatteryLow,
                           "батарея разряжена (" +
                               std::to_string(reading.battery->shownMillivolts) +
                               " мВ, нужно не меньше " +
                               std::to_string(static_cast<int>(LowBatteryMillivolts)) +
                               " мВ): зарядите её или задайте --force; обновление не начато"};
            plan.session.reset();
        }
        planned.push_back(std::move(plan));
    }

    std::vector<std::string> ready;
    for (const Planned& plan : planned) {
        if (plan.session) {
            ready.push_back(plan.device->info.path);
        }
    }
    if (!ready.empty() && !options.yes && !confirmed(environment, ready)) {
        environment.err << "Обновление не подтверждено (без вопроса: --yes)\n";
        return NotConfirmed;
    }
    if (!ready.empty()) {
        environment.catchStopSignals();
        // The measuring program would talk to the device in the middle of the writing.
        environment.terminateCompanion();
    }

    {
        std::vector<std::jthread> writers;
        for (Planned& plan : planned) {
            if (!plan.session) {
                continue;
            }
            // An error of one device ends only that device's update.
            writers.emplace_back([&plan, &environment] {
                try {
                    const UpdateOutcome outcome = plan.session->update(environment.stopRequested);
                    plan.result = resultOf(outcome, environment.stopRequested());
                } catch (const std::exception& error) {
                    plan.result = {OtherFailure, error.what()};
                }
            });
        }
    }
    board.finish();

    int code = Success;
    for (const Planned& plan : planned) {
        environment.out << plan.device->info.path << ": " << plan.result.text << '\n';
        if (code == Success) {
            code = plan.result.code;
        }
    }
    return code;
}

}  // namespace virlok::cli
