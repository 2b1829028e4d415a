// update: every chosen device on its own engine and thread, with a summary at the end.

#include <chrono>
#include <optional>
#include <ostream>
#include <thread>

#include "cli/commands.h"
#include "cli/printed_session.h"
#include "cli/serial_choice.h"
#include "cli/update_report.h"

namespace virlok::cli {

namespace {

// The devices the command is meant for; nullopt after telling the user why there is none.
// `--serial` names its devices itself, however many are attached.
std::optional<std::vector<FoundDevice*>> chosen(const Options& options,
                                                const Environment& environment,
                                                std::vector<FoundDevice>& devices) {
    // More than one attached device needs an explicit choice. `--device`, `--all` and `--serial`
    // only lift this refusal: the list comes back whole whichever was given, and runUpdate does
    // the picking by serial number. An empty list passes too and gives an empty choice, not
    // nullopt.
    if (devices.size() > 1 && !options.all && !options.device && options.serials.empty()) {
        environment.err << "Подключено несколько Вирлок-18: укажите --device УЗЕЛ, --serial "
                           "НОМЕР или --all\n";
        return std::nullopt;
    }
    std::vector<FoundDevice*> chosen;
    for (FoundDevice& device : devices) {
        // These point into the caller's vector, so it must not grow or be reordered while the
        // choice is in use.
        chosen.push_back(&device);
    }
    return chosen;
}

// A plan with a session is still to be updated; a plan without one has its final result in `ended`
// already. The question, the writers and the refusals all go by this.
struct Planned {
    std::unique_ptr<PrintedSession> session;
    EndedUpdate ended;
};

// The session refused before anything was sent: said, recorded, and the session let go.
void refuse(Planned& plan, Result result) {
    // endRefused takes the record id and the serial number from the live session, so the reset has
    // to come after it.
    endRefused(*plan.session, std::move(result), plan.ended);
    plan.session.reset();
}

// For the nodes A and B this gives "Обновить прошивку Вирлок-18: A B?".
std::string question(const std::vector<std::string>& nodes) {
    std::string text = "Обновить прошивку Вирлок-18:";
    for (const std::string& node : nodes) {
        text += ' ' + node;
    }
    return text + "?";
}

}  // namespace

// Works in stages: plan each target, ask once for those still ready, write to them in parallel,
// then print the ends in the order of the plans. A device that fails while planning keeps its
// plan, so that it still appears in the summary.
ExitCode runUpdate(const Options& options, const Environment& environment, HidBackend& backend,
                   std::vector<FoundDevice>& devices, UpdateImage image) {
    const std::optional<std::vector<FoundDevice*>> targets = chosen(options, environment, devices);
    if (!targets) {
        return ExitCode::UsageError;
    }
    // Declared before `planned`, and so destroyed after it: the sessions' callbacks hold a
    // reference to the board.
    ProgressBoard board(environment.err, environment.terminal, {}, environment.now,
                        environment.terminalColumns);
    SerialChoice picked(options.serials);

    std::vector<Planned> planned;
    for (FoundDevice* target : *targets) {
        FoundDevice& device = *target;
        Planned plan{.session = {}, .ended = {.node = device.info.path}};
        if (!device.connection) {
            // Without a connection the serial number cannot be compared with the ones asked for,
            // so the device is named to the user and left out of the summary and the exit code.
            if (picked.picking()) {
                environment.err << device.info.path << ": " << unopened(device.failure).text
                                << ", серийный номер не прочитан\n";
                continue;
            }
            // Planned without a session: nothing will be written to it, but its outcome is printed
            // and counts towards the exit code.
            plan.ended = unopenedEnd(environment, image, device.info.path, device.failure);
            planned.push_back(std::move(plan));
            continue;
        }
        // The callbacks capture the row by value, because this variable is gone by the time the
        // writer threads call them.
        const std::size_t row = board.add(device.info.path);
        plan.session = std::make_unique<PrintedSession>(
            std::move(device.connection), device.info, backend,
            SessionOutput{
                .line = [&board, row](const QString& line) { board.message(row, Utf8(line)); },
                .progress = [&board, row](int value,
                                          int maximum) { board.progress(row, value, maximum); },
                .sleep = environment.sleep},
            image,
            SessionSafeguards{
                .inhibitor = environment.sleepInhibitor,
                .endCompanion = environment.endCompanion,
                .lowBattery = options.force ? LowBattery::GoOn : LowBattery::Refuse,
                .olderImage = options.allowOlder ? OlderImage::GoOn : OlderImage::Refuse},
            environment.history);
        // A device `--serial` does not pick is let go as it was found: only polled.
        if (picked.picking() && !picked.takes(plan.session->poll().serial)) {
            // The session goes before its row, since its callbacks write to that row.
            plan.session.reset();
            board.remove(row);
            continue;
        }
        // Refused before the question, which then names only the devices it is about.
        if (const std::optional<UpdateOutcome> refusal = plan.session->startRefusal()) {
            // The reading belongs to the session, so the words are made before refuse() lets it
            // go.
            const std::string text = refusalText(*refusal, plan.session->lastReading(), image);
            refuse(plan, {*refusal, text, text});
        }
        planned.push_back(std::move(plan));
    }
    // Only after the loop has each device that opened been polled, so only now can a serial number
    // be called missing. One missing number ends the command before the question, and the devices
    // that were found are not updated either.
    if (const std::optional<ExitCode> missing = picked.tellMissing(environment.err)) {
        return *missing;
    }

    std::vector<std::string> ready;
    for (const Planned& plan : planned) {
        if (plan.session) {
            ready.push_back(plan.ended.node);
        }
    }
    const std::string imageSha256 = sha256Hex(image.bytes);
    // With nothing ready or with `--yes` the question is skipped. The run still goes on to the
    // summary, so devices refused earlier get their lines.
    if (!ready.empty() && !options.yes &&
        !answeredYes(environment, imageWords(image, imageSha256) + question(ready))) {
        environment.err << "Обновление не подтверждено: ничего не записано, прошивка прежняя. "
                           "Чтобы обновлять без вопроса, добавьте --yes\n";
        // Only plans that still have a session become Declined; those refused earlier keep their
        // own outcome, and the JSON below prints both kinds.
        for (Planned& plan : planned) {
            if (plan.session) {
                refuse(plan, {UpdateOutcome::Declined, "обновление не подтверждено",
                              "обновление не подтверждено"});
            }
        }
        if (options.json) {
            for (const Planned& plan : planned) {
                environment.out << jsonResult(plan.ended, image, imageSha256) << '\n';
            }
        }
        return ExitCode::NotConfirmed;
    }
    if (!ready.empty()) {
        environment.catchStopSignals();
    }

    {
        // The jthreads join when this block closes. The summary below reads each `ended` that a
        // writer fills, so it must stay outside the block. The writers hold references into
        // `planned`, which must not change size while they run.
        std::vector<std::jthread> writers;
        for (Planned& plan : planned) {
            if (!plan.session) {
                continue;
            }
            // An error of one device ends only that device's update.
            writers.emplace_back([&plan, &environment] {
                runPrintedUpdate(*plan.session, environment, plan.ended);
            });
        }
    }
    board.finish();

    ExitCode code = ExitCode::Success;
    for (const Planned& plan : planned) {
        if (options.json) {
            environment.out << jsonResult(plan.ended, image, imageSha256) << '\n';
        } else {
            environment.out << plan.ended.node << ": " << plan.ended.result.text << '\n';
        }
        // The first code other than Success wins, in plan order and not in order of finishing:
        // after a success, a failed write and a refusal, the failed write's code is returned.
        if (code == ExitCode::Success) {
            code = plan.ended.result.code();
        }
    }
    return code;
}

}  // namespace virlok::cli
