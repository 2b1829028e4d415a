// `history --serial S` over a large history against the program's own `--version`, each in a
// process of its own: the index on the serial number must keep the lookup near the cost of
// starting the program at all.
//
//   bench_history [--records N] [--runs R] PROGRAM
//
// The history is made in a directory of its own ($XDG_STATE_HOME for the runs): N records over
// N / 100 serial numbers, so that the one asked for has 100.

#include <time.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/median.h"
#include "bench/spawned_run.h"
#include "engine/update_history.h"
#include "image/firmware_image.h"
#include "platform/storage/sqlite_database.h"
#include "platform/storage/state_directory.h"

namespace {

// Only printed beside the ratio; missing it does not change the exit status.
constexpr double Target = 1.2;
constexpr int RecordsPerSerial = 100;

// Zero-padded to 24 digits, so 7 becomes 23 zeros and a 7. The rows and the lookup both take their
// serials from here and so agree on the form.
std::string serialNumber(int index) {
    char text[32];
    std::snprintf(text, sizeof text, "%024d", index);
    return text;
}

// The first record goes in through UpdateHistory, and the rest straight through SQL on a second
// connection to the same file. The direct inserts need the updates table to exist by then, and
// they reuse the first record's start time and image digest.
void fill(const std::filesystem::path& file, int records) {
    virlok::UpdateHistory history(file);
    virlok::UpdateRecord record =
        virlok::recordFor({.bytes = virlok::FirmwareImage(), .placeholder = true}, "command-line");
    record.device = "/dev/hidraw0";
    record.serial = serialNumber(0);
    history.add(record);

    virlok::SqliteDatabase database(virlok::utf8Path(file), virlok::SqliteDatabase::Mode::ReadWrite,
                                    5000);
    // One transaction around all the inserts: otherwise SQLite would commit each row by itself,
    // which is far slower with 100000 of them.
    database.execute("BEGIN");
    // Starts at 1 because record 0 was added above.
    for (int index = 1; index < records; ++index) {
        virlok::SqliteStatement row = database.prepare(
            "INSERT INTO updates (started, ended, serial, device, image_sha256, image_source, "
            "outcome, face, program_version, blocks_confirmed) "
            "VALUES (?1, ?1, ?2, '/dev/hidraw0', ?3, 'built-in', 'succeeded', 'command-line', "
            "'1.0.0', 7168)");
        // ?1 stands twice in the statement, so this one bind fills both started and ended. The
        // serials go round: with 100000 records the divisor is 1000, and rows 7, 1007, 2007 up to
        // 99007 share serial 7, which makes 100. The divisor is at least 1 because main raises the
        // record count to 100 or more.
        row.bind(1, record.started)
            .bind(2, serialNumber(index % (records / RecordsPerSerial)))
            .bind(3, record.imageSha256);
        row.step();
    }
    database.execute("COMMIT");
}

}  // namespace

int main(int argc, char** argv) {
    int records = 100000;
    int runs = 9;
    const char* program = nullptr;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--records") == 0 && index + 1 < argc) {
            records = std::max(std::atoi(argv[++index]), RecordsPerSerial);
        } else if (std::strcmp(argv[index], "--runs") == 0 && index + 1 < argc) {
            runs = std::max(std::atoi(argv[++index]), 1);
        } else {
            program = argv[index];
        }
    }
    if (program == nullptr) {
        std::fprintf(stderr, "usage: bench_history [--records N] [--runs R] PROGRAM\n");
        return 64;
    }
    const QTemporaryDir state;
    setenv("XDG_STATE_HOME", state.path().toLocal8Bit().constData(), 1);
    const std::filesystem::path directory =
        std::filesystem::path(state.path().toStdString()) / "virlok-updater";
    std::filesystem::create_directories(directory);
    fill(directory / "history.sqlite", records);

    const std::vector<std::string> version{program, "--version"};
    const std::vector<std::string> history{program, "history", "--serial", serialNumber(7)};
    // A first pair warms the file cache; the two alternate, so that load touches both alike.
    virlok::spawnedRunMs(version);
    virlok::spawnedRunMs(history);
    std::vector<double> versionMs;
    std::vector<double> historyMs;
    for (int run = 0; run < runs; ++run) {
        versionMs.push_back(virlok::spawnedRunMs(version));
        historyMs.push_back(virlok::spawnedRunMs(history));
        std::printf("  run %d: --version %.1f ms, history --serial %.1f ms\n", run + 1,
                    versionMs.back(), historyMs.back());
    }
    const double versionMedian = virlok::median(versionMs);
    const double historyMedian = virlok::median(historyMs);
    std::printf(
        "history --serial over %d records: %.1f ms (ratio %.3f to --version's %.1f ms, "
        "target %.1f)\n",
        records, historyMedian, historyMedian / versionMedian, versionMedian, Target);
    return 0;
}
