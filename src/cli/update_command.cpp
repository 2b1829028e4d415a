// update: every chosen device on its own engine and thread, with a summary at the end.

#include <algorithm>
#include <istream>
#include <optional>
#include <ostream>
#include <thread>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/printed_session.h"
#include "engine/battery_guard.h"
#include "engine/update_texts.h"
#include "protocol/status_values.h"

namespace virlok::cli {

namespace {

struct Result {
    int code = Success;
    std::string text;
};

// Why a transfer failed, in brackets after the words it explains; nothing when none did.
std::string because(const TransferResult& failure) {
    return failure ? std::string() : " (" + transferFailureText(failure) + ")";
}

std::string unanswered(const TransferResult& failure) {
    return "устройство не отвечает" + because(failure) + ", обновление не начато";
}

Result resultOf(UpdateOutcome outcome, const TransferResult& failure, bool stopRequested) {
    switch (outcome) {
        case UpdateOutcome::Succeeded:
            return {Success, "прошивка обновлена"};
        case UpdateOutcome::EraseFailed:
            return {EraseFailed, "сбой очистки" + because(failure) +
                                     "; прошивка устройства прежняя или повреждена, "
                                     "повторите обновление"};
        case UpdateOutcome::BlockFailed:
            return {BlockFailed, "сбой записи блока" + because(failure) +
                                     "; устройство ждёт полного обновления (маркер 0x88)"};
        case UpdateOutcome::Stopped:
            if (stopRequested) {
                return {Interrupted, "прервано; устройство ждёт полного обновления (маркер 0x88)"};
            }
            return {OtherFailure, "обновление остановлено; устройство ждёт полного обновления"};
        case UpdateOutcome::ImageRefused:
            return {ImageRefused, Utf8(PlaceholderRefusedLine)};
        case UpdateOutcome::BatteryRefused:
            return {BatteryLow, "батарея разряжена или не прочитана; обновление не начато"};
        case UpdateOutcome::CompanionAlive:
            return {OtherFailure, Utf8(CompanionAliveLine)};
        case UpdateOutcome::CompletionFailed:
            return {OtherFailure, "все блоки записаны, но маркер прошивки не записан" +
                                      because(failure) + "; повторите обновление"};
        case UpdateOutcome::None:
            if (stopRequested) {
                return {Interrupted, "прервано до начала обновления; прошивка не тронута"};
            }
            return {OtherFailure, "обновление не начато"};
        default:
            return {OtherFailure, unanswered(failure)};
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
    std::unique_ptr<PrintedSession> session;
    Result result;
};

// Why the battery keeps the update from starting; nullopt when it does not (or `--force`).
std::optional<std::string> batteryRefusal(const PollReading& reading, bool force) {
    if (force) {
        return std::nullopt;
    }
    const std::string least =
        "нужно не меньше " + std::to_string(static_cast<int>(LowBatteryMillivolts)) + " мВ";
    switch (checkBattery(reading)) {
        case BatteryCheck::Low:
            return "батарея разряжена (" + std::to_string(reading.battery->shownMillivolts) +
                   " мВ, " + least + "): зарядите её или задайте --force; обновление не начато";
        case BatteryCheck::Unread:
            return "напряжение батареи не прочитано (" + least +
                   "): проверьте устройство или задайте --force; обновление не начато";
        case BatteryCheck::Enough:
            break;
    }
    return std::nullopt;
}

}  // namespace

int runUpdate(const Options& options, const Environment& environment, HidBackend& backend,
              std::vector<FoundDevice>& devices, UpdateImage image) {
    const std::optional<std::vector<FoundDevice*>> targets = chosen(options, environment, devices);
    if (!targets) {
        return UsageError;
    }
    std::vector<std::string> nodes;
    for (const FoundDevice* device : *targets) {
        nodes.push_back(device->info.path);
    }
    ProgressBoard board(environment.err, environment.terminal, nodes, environment.now,
                        environment.terminalColumns);

    std::vector<Planned> planned;
    for (std::size_t index = 0; index < targets->size(); ++index) {
        FoundDevice& device = *(*targets)[index];
        Planned plan{.device = &device, .session = {}, .result = {}};
        if (!device.connection) {
            const Unopened why = unopened(device.failure);
            plan.result = {why.code, why.text};
            planned.push_back(std::move(plan));
            continue;
        }
        plan.session = std::make_unique<PrintedSession>(
            std::move(device.connection), device.info, backend,
            SessionOutput{
                .line = [&board, index](const QString& line) { board.message(index, Utf8(line)); },
                .progress = [&board, index](int value,
                                            int maximum) { board.progress(index, value, maximum); },
                .sleep = environment.sleep},
            image,
            SessionSafeguards{.inhibitor = environment.sleepInhibitor,
                              .endCompanion = environment.endCompanion,
                              .lowBattery = options.force ? LowBattery::GoOn : LowBattery::Refuse});
        // A refused image is said before anything is sent to the device.
        if (plan.session->refusesImage()) {
            plan.result = {ImageRefused, Utf8(PlaceholderRefusedLine)};
            plan.session.reset();
        } else if (const PollReading& reading = plan.session->poll(); !reading.marker) {
            plan.result = {OtherFailure, unanswered(reading.unanswered)};
            plan.session.reset();
        } else if (const std::optional<std::string> refusal =
                       batteryRefusal(reading, options.force)) {
            plan.result = {BatteryLow, *refusal};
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
        environment.err << "Обновление не подтверждено: ничего не записано, прошивка прежняя. "
                           "Чтобы обновлять без вопроса, добавьте --yes\n";
        return NotConfirmed;
    }
    if (!ready.empty()) {
        environment.catchStopSignals();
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
                    plan.result = resultOf(outcome, plan.session->updateFailure(),
                                           environment.stopRequested());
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
