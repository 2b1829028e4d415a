// update --watch: a service station. Every Вирлок-18 attached at the start and every one that
// arrives later is updated once a plug-in, each on its own engine and thread, until a stop
// signal; each device's end is one line (or one JSON object) as it comes, and the run ends with
// a summary. Which device is a new plug-in, and which one is up to date, the engine decides.

#include <QString>
#include <atomic>
#include <deque>
#include <list>
#include <mutex>
#include <ostream>
#include <thread>

#include "cli/commands.h"
#include "cli/printed_session.h"
#include "cli/serial_choice.h"
#include "cli/update_report.h"
#include "engine/connection_tracker.h"
#include "engine/plug_in_ledger.h"

namespace virlok::cli {

namespace {

// How many devices ended which way since the start.
struct Counts {
    int succeeded = 0;
    int failed = 0;
    int skipped = 0;
    int refused = 0;
};

std::string countsText(const Counts& counts) {
    return "успешно " + std::to_string(counts.succeeded) + ", сбоев " +
           std::to_string(counts.failed) + ", пропущено " + std::to_string(counts.skipped) +
           ", отказов " + std::to_string(counts.refused);
}

class Station {
public:
    Station(const Options& options, const Environment& environment, HidBackend& backend,
            UpdateImage image)
        : options_(options),
          environment_(environment),
          backend_(backend),
          image_(std::move(image)),
          imageSha256_(sha256Hex(image_.bytes)),
          picked_(options.serials),
          board_(environment.err, environment.terminal, {}, environment.now,
                 environment.terminalColumns) {}

    ExitCode run();

private:
    // A plug-in taken up: its session, run on a thread of its own.
    struct Taken {
        PlugIn plugIn;
        std::size_t row = 0;
        std::unique_ptr<PrintedSession> session;
        EndedUpdate ended;
        // Left out of the run: `--serial` does not pick it.
        bool notPicked = false;
        std::atomic<bool> done{false};
        std::jthread thread;
    };

    void scan();
    void startWaiting();
    void start(const PlugIn& plugIn);
    void work(Taken& taken);
    // Joins the devices that are done and tells of them; all of them with `all`.
    void collect(bool all);
    void tell(const EndedUpdate& ended);
    ExitCode summary();

    const Options& options_;
    const Environment& environment_;
    HidBackend& backend_;
    const UpdateImage image_;
    const std::string imageSha256_;
    PlugInLedger ledger_;
    // Read by every device's thread.
    std::mutex pickedMutex_;
    SerialChoice picked_;
    ProgressBoard board_;
    // Arrived, waiting for a place under `--parallel`.
    std::deque<PlugIn> waiting_;
    std::list<Taken> taken_;
    Counts counts_;
    std::optional<ExitCode> firstFailure_;
    bool stopCut_ = false;
    int plugIns_ = 0;
};

void Station::scan() {
    std::vector<HidDeviceInfo> listed;
    for (HidDeviceInfo& device : backend_.presentDevices()) {
        if (isVirlok18(device)) {
            listed.push_back(std::move(device));
        }
    }
    for (PlugIn& plugIn : ledger_.look(listed)) {
        waiting_.push_back(std::move(plugIn));
    }
}

void Station::startWaiting() {
    while (!waiting_.empty() && (options_.parallel == 0 ||
                                 taken_.size() < static_cast<std::size_t>(options_.parallel))) {
        const PlugIn plugIn = std::move(waiting_.front());
        waiting_.pop_front();
        start(plugIn);
    }
}

// Opened here, on the station's thread, where the backend is used; polled and updated on the
// device's own.
void Station::start(const PlugIn& plugIn) {
    ++plugIns_;
    const std::string& node = plugIn.device.path;
    OpenFailure failure = OpenFailure::None;
    std::unique_ptr<FeatureDevice> connection;
    if (ledger_.present(plugIn)) {
        connection = backend_.open(plugIn.device, failure);
    } else {
        failure = OpenFailure::Gone;
    }
    if (!connection) {
        tell(unopenedEnd(environment_, image_, node, failure));
        return;
    }
    Taken& taken = taken_.emplace_back();
    taken.plugIn = plugIn;
    taken.ended.node = node;
    taken.row = board_.add(node);
    const std::size_t row = taken.row;
    taken.session = std::make_unique<PrintedSession>(
        std::move(connection), plugIn.device, backend_,
        SessionOutput{
            .line = [this, row](const QString& line) { board_.message(row, Utf8(line)); },
            .progress = [this, row](int value,
                                    int maximum) { board_.progress(row, value, maximum); },
            .sleep = environment_.sleep},
        image_,
        SessionSafeguards{
            .inhibitor = environment_.sleepInhibitor,
            .endCompanion = environment_.endCompanion,
            .lowBattery = options_.force ? LowBattery::GoOn : LowBattery::Refuse,
            .olderImage = options_.allowOlder ? OlderImage::GoOn : OlderImage::Refuse,
            .sameVersion = options_.reinstall ? SameVersion::Write : SameVersion::Skip},
        environment_.history);
    taken.thread = std::jthread([this, &taken] { work(taken); });
}

// A refusal or a skip is said and recorded, and the station goes on.
void Station::work(Taken& taken) {
    PrintedSession& session = *taken.session;
    EndedUpdate& ended = taken.ended;
    try {
        const PollReading& reading = session.poll();
        bool picked = false;
        {
            const std::lock_guard lock(pickedMutex_);
            picked = picked_.takes(reading.serial);
        }
        if (!picked) {
            taken.notPicked = true;
        } else if (const std::optional<UpdateOutcome> refusal = session.startRefusal()) {
            const std::string text = refusalText(*refusal, session.lastReading(), image_);
            endRefused(session, {*refusal, text, text}, ended);
        } else {
            runPrintedUpdate(session, environment_, ended);
        }
    } catch (const std::exception& error) {
        ended.result = {UpdateOutcome::Error, error.what(), error.what()};
    }
    taken.done.store(true);
}

void Station::collect(bool all) {
    for (auto taken = taken_.begin(); taken != taken_.end();) {
        if (!all && !taken->done.load()) {
            ++taken;
            continue;
        }
        taken->thread.join();
        // The device is let go before its end is told: a bench script that reads the line may
        // unplug it at once.
        taken->session.reset();
        board_.remove(taken->row);
        if (taken->notPicked) {
            board_.line(taken->ended.node +
                        ": серийный номер не из --serial, устройство не тронуто");
        } else {
            tell(taken->ended);
        }
        taken = taken_.erase(taken);
    }
}

void Station::tell(const EndedUpdate& ended) {
    switch (kindOf(ended.result.outcome)) {
        case OutcomeKind::Succeeded:
            ++counts_.succeeded;
            break;
        case OutcomeKind::Skipped:
            ++counts_.skipped;
            break;
        case OutcomeKind::Refused:
            ++counts_.refused;
            break;
        case OutcomeKind::Failed:
        case OutcomeKind::Pending:
            ++counts_.failed;
            if (ended.result.outcome == UpdateOutcome::Stopped) {
                stopCut_ = true;
            } else if (!firstFailure_) {
                firstFailure_ = ended.result.code();
            }
            break;
    }
    if (options_.json) {
        board_.lineTo(environment_.out, jsonResult(ended, image_, imageSha256_));
        return;
    }
    std::string line = ended.node + "  " + ended.serial.value_or("—") + "  " +
                       Utf8(outcomeText(ended.result.outcome)) + "  " + jsonSeconds(ended.seconds) +
                       " с";
    if (ended.result.outcome != UpdateOutcome::Succeeded) {
        line += ": " + ended.result.text;
    }
    board_.lineTo(environment_.out, line);
    board_.line("Станция: " + countsText(counts_));
}

// Nothing failed: 0; an update cut by the stop: 7; else the first failure's code.
ExitCode Station::summary() {
    board_.finish();
    environment_.err << "Станция остановлена. Подключений: " << plugIns_ << "; "
                     << countsText(counts_) << '\n';
    if (!waiting_.empty()) {
        environment_.err << "Не начаты, ждали места под --parallel: " << waiting_.size() << '\n';
    }
    const std::optional<ExitCode> missing = picked_.tellMissing(environment_.err);
    if (stopCut_) {
        return ExitCode::Interrupted;
    }
    if (firstFailure_) {
        return *firstFailure_;
    }
    return missing.value_or(ExitCode::Success);
}

ExitCode Station::run() {
    if (!options_.yes &&
        !answeredYes(environment_,
                     imageWords(image_, imageSha256_) +
                         "Обновлять прошивку каждого Вирлок-18, подключённого сейчас и "
                         "подключаемого потом, до остановки (Ctrl-C)?")) {
        environment_.err << "Обновление не подтверждено: ничего не записано. Чтобы станция "
                            "работала без вопроса, добавьте --yes\n";
        return ExitCode::NotConfirmed;
    }
    environment_.catchStopSignals();
    board_.line("Станция: ожидание Вирлок-18; остановить — Ctrl-C");
    for (int wait = 0; !environment_.stopRequested(); ++wait) {
        if (wait % StationWaitsPerScan == 0) {
            scan();
        }
        collect(false);
        startWaiting();
        environment_.sleep(StationWaitMs);
    }
    // The updates under way stop between two blocks, as they ask the same stop; those still
    // waiting for a place are not begun.
    collect(true);
    return summary();
}

}  // namespace

ExitCode runStation(const Options& options, const Environment& environment, HidBackend& backend,
                    UpdateImage image) {
    Station station(options, environment, backend, std::move(image));
    return station.run();
}

}  // namespace virlok::cli
