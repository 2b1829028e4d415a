// The central store's figures, against a throwaway PostgreSQL 15 on this machine
// (tests/support/throwaway_postgres.sh):
//
//   bench_central forward [--records N] [--runs R]    N waiting records forwarded (target 5 s
//                                                      for 10,000), and records per second
//   bench_central blackholed [--runs R]                an update whose forwarder waits on a
//                                                      server that never answers, against the
//                                                      same update with no central store
//                                                      (target 1.01)
//   bench_central lookup [--records N] [--runs R] PROGRAM
//                                                      PROGRAM history --central --serial S
//                                                      over N central records (target 50 ms)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/median.h"
#include "bench/spawned_run.h"
#include "engine/central_store.h"
#include "engine/update_history.h"
#include "image/firmware_image.h"
#include "platform/storage/sqlite_database.h"
#include "platform/storage/state_directory.h"
#include "platform/unique_fd.h"
#include "sim/hid_backend_sim.h"
#include "sim/virlok_device.h"
#include "tests/support/quiet_command_line.h"
#include "tests/support/throwaway_server.h"

namespace virlok {
namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is never set back or forward, so a clock correction during a run cannot bend a
// figure.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The defaults suit `forward` and `blackholed`; `main` raises `records` for `lookup` before it
// reads the arguments.
struct Options {
    int records = 10000;
    int runs = 3;
    // Points into `argv` and stays null until an argument names the program; `lookup` is not
    // entered without it.
    const char* program = nullptr;
};

// Ended records written straight into the history in one transaction, as an update would have
// left them: each with its UUID and two changes, none forwarded.
void fillHistory(const std::filesystem::path& file, int records) {
    // The first record goes in through `UpdateHistory` itself, and the plain SQL below copies its
    // start time and image hash. That is why the loop begins at 1: for 10,000 records it adds
    // 9,999 rows.
    UpdateHistory history(file);
    UpdateRecord record = recordFor({.bytes = FirmwareImage(), .placeholder = true}, "window");
    record.device = "sim:1";
    record.serial = "000000000000000000000000";
    history.add(record);
    SqliteDatabase database(utf8Path(file), SqliteDatabase::Mode::ReadWrite, 5000);
    // Outside a transaction SQLite would commit each row on its own, and filling the history would
    // take far longer than the passes to be measured.
    database.execute("BEGIN");
    for (int index = 1; index < records; ++index) {
        SqliteStatement row = database.prepare(
            "INSERT INTO updates (started, ended, serial, device, image_sha256, image_source, "
            "outcome, face, program_version, blocks_confirmed, uuid, change_count) "
            "VALUES (?1, ?1, ?2, 'sim:1', ?3, 'built-in', 'succeeded', 'window', '1.0.0', 7168, "
            "?4, 2)");
        // `?1` serves as both start and end. `recordFor` is called again for each row only for its
        // `uuid`, so that no two rows share the first record's.
        row.bind(1, record.started)
            .bind(2, std::to_string(index))
            .bind(3, record.imageSha256)
            .bind(4, recordFor({.bytes = FirmwareImage(), .placeholder = true}, "window").uuid);
        row.step();
    }
    database.execute("COMMIT");
}

// Fills the local history once, then forwards all of it in each run. A run that fails or leaves
// records out ends the bench with 1; a missed target is only printed and still returns 0.
int forward(const Options& options, test::ThrowawayServer& server, const QTemporaryDir& state) {
    const std::filesystem::path file =
        std::filesystem::path(state.path().toStdString()) / "history.sqlite";
    fillHistory(file, options.records);
    UpdateHistory history(file);
    const CentralTarget target{.conninfo = server.socketConninfo("st1"), .file = "central.conf"};
    std::vector<double> seconds;
    for (int run = 0; run < options.runs; ++run) {
        // Both sides go back to their start before the clock does: the emptied table lets
        // `server.count()` be held against `records`, and a `forwarded_count` of 0 makes each
        // record wait again. Without the second, later runs would find nothing to forward.
        server.sql("TRUNCATE virlok_updates");
        // The database object is a temporary, gone at the end of this statement, so this
        // connection is not open beside the history's during the timed pass.
        SqliteDatabase(utf8Path(file), SqliteDatabase::Mode::ReadWrite, 5000)
            .execute("UPDATE updates SET forwarded_count = 0");
        const auto start = Clock::now();
        const ForwardPass pass = forwardPending(history, target, {});
        seconds.push_back(secondsSince(start));
        // The pass's own count is not enough: the server must hold as many rows, or a pass that
        // lost records would look fast. The server is asked only after the time is taken.
        if (pass.failure || pass.forwarded != options.records ||
            server.count() != options.records) {
            std::fprintf(stderr, "forwarding failed: %s\n",
                         pass.failure ? pass.failure->what() : "records missing");
            return 1;
        }
        std::printf("  run %d: %.2f s, %.0f records/s\n", run + 1, seconds.back(),
                    options.records / seconds.back());
    }
    const double typical = median(seconds);
    // The target grows in step with the records: 10,000 give 5 s and 2,000 give 1 s, so a median
    // of 0.8 s over 2,000 prints a ratio of 0.8.
    const double target10k = 5.0 * options.records / 10000;
    std::printf(
        "forwarding %d waiting records: %.2f s, %.0f records/s (ratio %.3f, target <= "
        "%.1f s)\n",
        options.records, typical, options.records / typical, typical / target10k, target10k);
    return 0;
}

// A server that never answers: a loopback port whose connections the kernel completes and
// nobody reads, so that libpq waits for the answer to its first message until its time is out.
struct BlackHole {
    // Held for as long as the object lives; once it closes, connections to the port would be
    // refused at once instead of left waiting.
    UniqueFd socket{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    int port = 0;
    BlackHole() {
        // `sin_port` stays zero, which lets the kernel pick a free port at `bind`; `getsockname`
        // then reads back which one it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(socket.get(), 16) != 0 ||
            ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("black hole");
            std::exit(1);
        }
        // Turned to host order, because the conninfo carries the port as decimal text.
        port = ntohs(address.sin_port);
    }
};

// Each run times one update with the black hole as central store and one without, and keeps their
// ratio. The printed ratio is the median of those ratios, not the quotient of the two medians, so
// the three printed numbers need not divide exactly.
int blackholed(const Options& options) {
    // Must outlive the updates below, which connect to its port.
    const BlackHole hole;
    const CentralTarget target{
        .conninfo = "host=127.0.0.1 port=" + std::to_string(hole.port) + " dbname=central user=st1",
        .file = "central.conf"};
    std::vector<double> ratios;
    std::vector<double> plain;
    std::vector<double> withCentral;
    const auto update = [](bool central, const CentralTarget& where) {
        // Bus, device and history are new for each update, so nothing one leaves behind reaches
        // the next. The order of declaration matters: `cli` goes first at the end, before the bus
        // its backend factory refers to, and the directory goes after the history kept in it.
        SimHidBus bus;
        auto device = std::make_shared<VirlokDevice>();
        // A latency for each simulated transfer gives the update a realistic length; with none, a
        // small fixed cost would weigh far more in the ratio.
        device->setLatency(std::chrono::microseconds(180));
        bus.plug(device);
        const QTemporaryDir directory;
        auto history = std::make_shared<UpdateHistory>(
            std::filesystem::path(directory.path().toStdString()) / "history.sqlite");
        test::QuietCommandLine cli([&bus] { return bus.makeBackend(); }, history);
        if (central) {
            // The only difference between the two kinds of update. The lambda holds its own copy
            // of the target.
            cli.centralTarget = [where] { return std::optional<CentralTarget>(where); };
        }
        const auto start = Clock::now();
        if (cli.run({"update", "--yes"}) != ExitCode::Success) {
            std::fprintf(stderr, "update failed: %s\n", cli.printed().c_str());
            std::exit(1);
        }
        // Taken before the locals are destroyed, so what their destructors cost is not in the
        // figure.
        return secondsSince(start);
    };
    for (int run = 0; run < options.runs; ++run) {
        // Alternating which goes first, so that a drift in the machine's speed favours neither.
        double without = run % 2 != 0 ? update(false, target) : 0;
        withCentral.push_back(update(true, target));
        if (run % 2 == 0) {
            without = update(false, target);
        }
        plain.push_back(without);
        ratios.push_back(withCentral.back() / without);
        std::printf("  run %d: black-holed %.3f s, no central store %.3f s, ratio %.4f\n", run + 1,
                    withCentral.back(), without, ratios.back());
    }
    std::printf(
        "update with the central store black-holed: %.3f s (ratio %.4f to %.3f s "
        "without, target <= 1.01)\n",
        median(withCentral), median(ratios), median(plain));
    return 0;
}

// Times the whole command in a process of its own, and beside it `--version` and the same query
// made in-process, which show how much of the figure is start-up and how much is the database.
int lookup(const Options& options, test::ThrowawayServer& server, const QTemporaryDir& state) {
    // 100 records a serial number, as the local history's figure has them.
    server.sql(
        "INSERT INTO virlok_updates (uuid, station_role, station_uuid, station, "
        "change_count, started, ended, serial, device, image_sha256, image_source, "
        "outcome, face, program_version, blocks_confirmed) SELECT gen_random_uuid(), "
        "'st1', gen_random_uuid(), 'bench-' || (i % 20), 2, now() - i * interval '1 "
        "minute', now() - i * interval '1 minute', lpad((i % " +
        std::to_string(std::max(options.records / 100, 1)) +
        ")::text, 24, '0'), 'sim:1', repeat('a', 64), 'built-in', 'succeeded', "
        "'window', '1.0.0', 7168 FROM generate_series(1, " +
        std::to_string(options.records) + ") AS i; ANALYZE virlok_updates");
    const std::filesystem::path config =
        std::filesystem::path(state.path().toStdString()) / "config" / "virlok-updater";
    std::filesystem::create_directories(config);
    // The stream is a temporary, so the file is flushed and closed here, before a program is
    // started that reads it.
    std::ofstream(config / "central.conf") << server.socketConninfo("rd") << '\n';
    // Names the directory above `virlok-updater`, since the program's own directory name is part
    // of the path below it.
    setenv("XDG_CONFIG_HOME", (config.parent_path()).c_str(), 1);
    const std::string serial = "000000000000000000000007";
    const std::vector<std::string> version{options.program, "--version"};
    const std::vector<std::string> central{options.program, "history", "--central", "--serial",
                                           serial};
    const CentralTarget reader{.conninfo = server.socketConninfo("rd"), .file = "central.conf"};
    // Not recorded: it brings the program and the rows into the caches, so that the first measured
    // run is not a cold one.
    spawnedRunMs(central);
    std::vector<double> commandMs;
    std::vector<double> versionMs;
    std::vector<double> queryMs;
    for (int run = 0; run < options.runs; ++run) {
        // The three are taken in turn within each run, so that load on the machine touches them
        // alike.
        commandMs.push_back(spawnedRunMs(central));
        versionMs.push_back(spawnedRunMs(version));
        // A new connection is opened each time, as the command must do for itself.
        const auto start = Clock::now();
        const std::size_t rows =
            CentralStore::open(reader, {})->read({.serial = serial}, {}).size();
        queryMs.push_back(secondsSince(start) * 1000);
        std::printf(
            "  run %d: history --central --serial %.1f ms (--version %.1f ms; connect "
            "and read %zu records in-process %.1f ms)\n",
            run + 1, commandMs.back(), versionMs.back(), rows, queryMs.back());
    }
    std::printf(
        "history --central --serial over %d central records: %.1f ms (ratio %.3f, "
        "target <= 50 ms)\n",
        options.records, median(commandMs), median(commandMs) / 50);
    std::printf("  the program's --version %.1f ms; the connection and query alone %.1f ms\n",
                median(versionMs), median(queryMs));
    return 0;
}

}  // namespace
}  // namespace virlok

// Reads the figure's name, then the options, and sets up only what that figure needs. Wrong usage
// returns 64, a failed measurement 1.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: bench_central forward|blackholed|lookup [--records N] "
                     "[--runs R] [PROGRAM]\n");
        return 64;
    }
    const std::string figure = argv[1];
    virlok::Options options;
    // Set before the arguments are read, so that `--records` still overrides it.
    if (figure == "lookup") {
        options.records = 1000000;
    }
    for (int index = 2; index < argc; ++index) {
        if (std::strcmp(argv[index], "--records") == 0 && index + 1 < argc) {
            // At least 100, the records of one serial number in `lookup`; text that is no number
            // reads as 0 and becomes 100 too.
            options.records = std::max(std::atoi(argv[++index]), 100);
        } else if (std::strcmp(argv[index], "--runs") == 0 && index + 1 < argc) {
            // At least one run, so that the medians have a value to work on.
            options.runs = std::max(std::atoi(argv[++index]), 1);
        } else {
            options.program = argv[index];
        }
    }
    // Answered before the throwaway server is made, as this figure needs no PostgreSQL.
    if (figure == "blackholed") {
        return virlok::blackholed(options);
    }
    const QTemporaryDir state;
    // Keeps the state of programs started from here in the temporary directory, away from the
    // user's own history.
    setenv("XDG_STATE_HOME", state.path().toLocal8Bit().constData(), 1);
    virlok::test::ThrowawayServer server;
    if (figure == "forward") {
        return virlok::forward(options, server, state);
    }
    if (figure == "lookup" && options.program != nullptr) {
        return virlok::lookup(options, server, state);
    }
    std::fprintf(stderr, "unknown figure or no PROGRAM: %s\n", figure.c_str());
    return 64;
}
