// The central store from the command line: forwarding now, reading the network's records, and
// the schema an administrator runs.

#include <ostream>

#include "cli/commands.h"
#include "engine/central_schema.h"
#include "engine/central_store.h"
#include "engine/forwarding_worker.h"
#include "platform/error.h"

namespace virlok::cli {

namespace {

// The configured store; none, said on standard error, when there is none or it is refused.
std::optional<CentralTarget> targetOrSaid(const Environment& environment) {
    try {
        std::optional<CentralTarget> target =
            environment.centralTarget ? environment.centralTarget() : std::nullopt;
        if (!target) {
            environment.err << "Центральный сервер не настроен: строку подключения libpq "
                               "задаёт ~/.config/virlok-updater/central.conf или "
                               "/etc/virlok-updater/central.conf\n";
        }
        return target;
    } catch (const VirlokError& error) {
        environment.err << errorReport(error) << '\n';
        return std::nullopt;
    }
}

}  // namespace

ExitCode runForward(const Environment& environment) {
    if (!environment.history) {
        environment.err << "История обновлений недоступна в этой сборке\n";
        return ExitCode::OtherFailure;
    }
    const std::optional<CentralTarget> target = targetOrSaid(environment);
    if (!target) {
        return ExitCode::OtherFailure;
    }
    // Ctrl-C or a timer's SIGTERM cuts the batch off: the server rolls it back, and the next
    // run sends it again.
    if (environment.catchStopSignals) {
        environment.catchStopSignals();
    }
    const ForwardPass pass = forwardPending(*environment.history, *target, [&environment] {
        return environment.stopRequested && environment.stopRequested();
    });
    if (pass.failure) {
        environment.err << forwardFailureText(pass) << '\n';
        return ExitCode::OtherFailure;
    }
    environment.out << "Переслано записей на центральный сервер"
                    << (pass.host.empty() ? std::string() : " " + pass.host) << ": "
                    << pass.forwarded << "; ждут пересылки: " << pass.waiting << '\n';
    return ExitCode::Success;
}

ExitCode runCentralHistory(const Options& options, const Environment& environment) {
    const std::optional<CentralTarget> target = targetOrSaid(environment);
    if (!target) {
        return ExitCode::OtherFailure;
    }
    const StopAsked stop = [&environment] {
        return environment.stopRequested && environment.stopRequested();
    };
    std::vector<UpdateRecord> records;
    try {
        records =
            CentralStore::open(*target, stop)
                ->read(
                    {.serial = options.serial, .station = options.station, .limit = options.limit},
                    stop);
    } catch (const VirlokError& error) {
        environment.err << errorReport(error) << '\n';
        return ExitCode::OtherFailure;
    }
    printRecords(options, environment, records,
                 std::string("В центральной истории нет записей") +
                     (options.serial || options.station ? " для этого отбора" : ""));
    return ExitCode::Success;
}

ExitCode runCentralSchema(const Environment& environment) {
    environment.out << centralSchemaSql();
    return ExitCode::Success;
}

void printWaiting(const Environment& environment) {
    if (!environment.history || !environment.centralTarget) {
        return;
    }
    try {
        if (!environment.centralTarget()) {
            return;
        }
        if (const std::int64_t waiting = environment.history->waitingCount(); waiting > 0) {
            environment.err << "Ждут пересылки на центральный сервер записей: " << waiting << '\n';
        }
    } catch (const VirlokError&) {
        // Said where forwarding runs; a table is no place for it.
    }
}

}  // namespace virlok::cli
