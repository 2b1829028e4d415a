// update: every chosen device on its own engine and thread, with a summary at the end.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <istream>
#include <optional>
#include <ostream>
#include <thread>

#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/printed_session.h"
#include "engine/battery_guard.h"
#include "engine/firmware_version.h"
#include "engine/update_texts.h"
#include "protocol/status_values.h"

namespace virlok::cli {

namespace {

struct Result {
    UpdateOutcome outcome = UpdateOutcome::None;
    // For the user.
    std::string text;
    // For `--json` and the history: why, where a transfer failed or the command refused.
    std::string reason = {};

    ExitCode code() const { return exitCodeOf(outcome); }
};

// Why a transfer failed, in brackets after the words it explains; nothing when none did.
std::string because(const TransferResult& reason) {
    return reason.ok() ? std::string() : " (" + transferFailureText(reason) + ")";
}

std::string unanswered(const TransferResult& reason) {
    return "устройство не отвечает" + because(reason) + ", обновление не начато";
}

// What the user is told of an update that ran; the outcome's other names are the table's.
std::string endText(UpdateOutcome outcome, const TransferResult& reason) {
    switch (outcome) {
        case UpdateOutcome::Succeeded:
            return "прошивка обновлена";
        case UpdateOutcome::EraseFailed:
            return "сбой очистки" + because(reason) +
                   "; прошивка устройства прежняя или повреждена, повторите обновление";
        case UpdateOutcome::BlockFailed:
            return "сбой записи блока" + because(reason) +
                   "; устройство ждёт полного обновления (маркер 0x88)";
        case UpdateOutcome::Stopped:
            return "прервано; устройство ждёт полного обновления (маркер 0x88)";
        case UpdateOutcome::DeviceLost:
            return "обновление остановлено; устройство ждёт полного обновления";
        case UpdateOutcome::ImageRefused:
            return Utf8(PlaceholderRefusedLine);
        case UpdateOutcome::BatteryRefused:
            return "батарея разряжена или не прочитана; обновление не начато";
        case UpdateOutcome::CompanionAlive:
            return Utf8(CompanionAliveLine);
        case UpdateOutcome::CompletionFailed:
            return "все блоки записаны, но маркер прошивки не записан" + because(reason) +
                   "; повторите обновление";
        case UpdateOutcome::None:
            return "прервано до начала обновления; прошивка не тронута";
        case UpdateOutcome::Unsigned:
        case UpdateOutcome::BadSignature:
        case UpdateOutcome::UntrustedKey:
        case UpdateOutcome::RevokedKey:
        case UpdateOutcome::OtherModel:
        case UpdateOutcome::OlderVersion:
            return Utf8(outcomeText(outcome)) + "; обновление не начато";
        default:
            return unanswered(reason);
    }
}

// Which image the question is about, so that the answer is given for it: its version and signer
// where it is signed, and its whole SHA-256.
std::string imageWords(const UpdateImage& image, const std::string& sha256) {
    std::string words = "Образ: ";
    if (image.signer) {
        words += "версия " + image.version.value_or("?") + ", подписан ключом " + *image.signer;
    } else if (image.unsignedAllowed) {
        words += "без проверенной подписи (--allow-unsigned)";
    } else if (image.origin == "built-in") {
        words += "встроенный в программу";
    } else {
        words += "заглушка для имитатора";
    }
    return words + ", SHA-256 " + sha256 + "\n";
}

bool confirmed(const Environment& environment, const std::vector<std::string>& nodes,
               const std::string& image) {
    environment.err << image << "Обновить прошивку Вирлок-18:";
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
    std::optional<std::int64_t> recordId = {};
    std::optional<std::string> serial = {};
    double seconds = 0;
};

// A device the command could not open, for the record: nothing was sent to it.
std::optional<std::int64_t> recordUnopened(const Environment& environment, const UpdateImage& image,
                                           const std::string& node, const Result& result) {
    if (!environment.history) {
        return std::nullopt;
    }
    UpdateRecord record = recordFor(image, CommandLineFace);
    record.device = node;
    const UpdateHistory::Written written =
        environment.history->addRefusal(record, result.outcome, result.reason);
    for (const QString& notice : written.notices) {
        environment.err << Utf8(notice) << '\n';
    }
    return written.id;
}

// The session refused before anything was sent: said, recorded, and the session let go.
void refuse(Planned& plan, Result result) {
    plan.session->recordRefusal(result.outcome, result.reason);
    plan.recordId = plan.session->recordId();
    plan.serial = plan.session->serial();
    plan.result = std::move(result);
    plan.session.reset();
}

// Seconds to the millisecond with a decimal point whatever the locale: the application object
// takes the user's, and a Russian one would print a comma that no JSON reader takes.
std::string jsonSeconds(double seconds) {
    char text[32];
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 3);
    return {text, written.ptr};
}

std::string jsonResult(const Planned& plan, const UpdateImage& image,
                       const std::string& imageSha256) {
    return "{\"device\":" + jsonString(plan.device->info.path) +
           ",\"serial\":" + jsonOrNull(plan.serial) +
           ",\"outcome\":" + jsonString(outcomeWord(plan.result.outcome)) + ",\"reason\":" +
           (plan.result.reason.empty() ? std::string("null") : jsonString(plan.result.reason)) +
           ",\"exit_code\":" + std::to_string(static_cast<int>(plan.result.code())) +
           ",\"seconds\":" + jsonSeconds(plan.seconds) +
           ",\"image_sha256\":" + jsonString(imageSha256) +
           ",\"image_version\":" + jsonOrNull(image.version) +
           ",\"signer_key\":" + jsonOrNull(image.signer) +
           ",\"image_unsigned\":" + (image.unsignedAllowed ? "true" : "false") + ",\"record_id\":" +
           jsonOr(plan.recordId, [](std::int64_t id) { return std::to_string(id); }) + "}";
}

// What the user is told of an update the engine refused to start; the battery's words name
// what it read, and the option that lifts the refusal.
std::string refusalText(UpdateOutcome refusal, const PollReading& reading,
                        const UpdateImage& image) {
    const std::string least =
        "нужно не меньше " + std::to_string(static_cast<int>(LowBatteryMillivolts)) + " мВ";
    if (image.refusal && image.refusal->outcome == refusal) {
        return image.refusal->reason + "; обновление не начато";
    }
    switch (refusal) {
        case UpdateOutcome::ImageRefused:
            return Utf8(PlaceholderRefusedLine);
        case UpdateOutcome::OlderVersion:
            if (const std::optional<std::string> why = olderImageReason(image, reading)) {
                const QString text = QString::fromStdString(*why);
                return Utf8(text.left(1).toUpper() + text.mid(1)) +
                       ": чтобы записать его, задайте --allow-older; обновление не начато";
            }
            return endText(refusal, {});
        case UpdateOutcome::Unanswered:
            return unanswered(reading.markerRead);
        case UpdateOutcome::BatteryRefused:
            if (checkBattery(reading) == BatteryCheck::Low) {
                return "батарея разряжена (" + std::to_string(reading.battery->shownMillivolts) +
                       " мВ, " + least + "): зарядите её или задайте --force; обновление не начато";
            }
            return "напряжение батареи не прочитано (" + least +
                   "): проверьте устройство или задайте --force; обновление не начато";
        default:
            return endText(refusal, {});
    }
}

}  // namespace

ExitCode runUpdate(const Options& options, const Environment& environment, HidBackend& backend,
                   std::vector<FoundDevice>& devices, UpdateImage image) {
    const std::optional<std::vector<FoundDevice*>> targets = chosen(options, environment, devices);
    if (!targets) {
        return ExitCode::UsageError;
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
            plan.result = {why.outcome, why.text, why.text};
            plan.recordId = recordUnopened(environment, image, device.info.path, plan.result);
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
            SessionSafeguards{
                .inhibitor = environment.sleepInhibitor,
                .endCompanion = environment.endCompanion,
                .lowBattery = options.force ? LowBattery::GoOn : LowBattery::Refuse,
                .olderImage = options.allowOlder ? OlderImage::GoOn : OlderImage::Refuse},
            environment.history);
        // Refused before the question, which then names only the devices it is about.
        if (const std::optional<UpdateOutcome> refusal = plan.session->startRefusal()) {
            const std::string text = refusalText(*refusal, plan.session->lastReading(), image);
            refuse(plan, {*refusal, text, text});
        }
        planned.push_back(std::move(plan));
    }

    std::vector<std::string> ready;
    for (const Planned& plan : planned) {
        if (plan.session) {
            ready.push_back(plan.device->info.path);
        }
    }
    const std::string imageSha256 = sha256Hex(image.bytes);
    if (!ready.empty() && !options.yes &&
        !confirmed(environment, ready, imageWords(image, imageSha256))) {
        environment.err << "Обновление не подтверждено: ничего не записано, прошивка прежняя. "
                           "Чтобы обновлять без вопроса, добавьте --yes\n";
        for (Planned& plan : planned) {
            if (plan.session) {
                refuse(plan, {UpdateOutcome::Declined, "обновление не подтверждено",
                              "обновление не подтверждено"});
            }
        }
        if (options.json) {
            for (const Planned& plan : planned) {
                environment.out << jsonResult(plan, image, imageSha256) << '\n';
            }
        }
        return ExitCode::NotConfirmed;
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
                const auto started = environment.now();
                try {
                    const UpdateOutcome outcome = plan.session->update(environment.stopRequested);
                    const TransferResult& reason = plan.session->updateFailureReason();
                    plan.result = {outcome, endText(outcome, reason), transferFailureText(reason)};
                } catch (const std::exception& error) {
                    plan.result = {UpdateOutcome::Error, error.what(), error.what()};
                }
                plan.seconds = std::chrono::duration<double>(environment.now() - started).count();
                plan.recordId = plan.session->recordId();
                plan.serial = plan.session->serial();
            });
        }
    }
    board.finish();

    ExitCode code = ExitCode::Success;
    for (const Planned& plan : planned) {
        if (options.json) {
            environment.out << jsonResult(plan, image, imageSha256) << '\n';
        } else {
            environment.out << plan.device->info.path << ": " << plan.result.text << '\n';
        }
        if (code == ExitCode::Success) {
            code = plan.result.code();
        }
    }
    return code;
}

}  // namespace virlok::cli
