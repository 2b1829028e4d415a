// `update --all` with four simulated devices against one device's update in the same run:
// the devices' transfers overlap, so four take little longer than one.
//
//   bench_update_all [--latency-us N] [--runs N] [--devices N]

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/median.h"
#include "bench/options.h"
#include "image/firmware_image.h"
#include "sim/virlok_device.h"
#include "tests/support/quiet_command_line.h"

namespace virlok {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr double Target = 1.3;

struct Options {
    int latencyUs = 180;
    int runs = 5;
    int devices = 4;
};

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (takeSharedOption(argc, argv, i, options.latencyUs, options.runs)) {
            continue;
        }
        if (std::strcmp(argv[i], "--devices") == 0 && i + 1 < argc) {
            options.devices = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--latency-us N] [--runs N] [--devices N]\n", argv[0]);
            std::exit(2);
        }
    }
    return options;
}

// One command line update of `devices` simulated devices; the wall time in milliseconds, or a
// negative figure when it failed.
double runUpdate(int devices, int latencyUs) {
    SimHidBus bus;
    for (int index = 0; index < devices; ++index) {
        auto device = std::make_shared<VirlokDevice>();
        device->setLatency(std::chrono::microseconds(latencyUs));
        bus.plug(device);
    }
    // Recorded as the program records it, in a history of the run's own.
    const QTemporaryDir historyDirectory;
    test::QuietCommandLine commandLine(
        [&bus] { return bus.makeBackend(); },
        std::make_shared<UpdateHistory>(
            std::filesystem::path(historyDirectory.path().toStdString()) / "history.sqlite"));
    std::vector<std::string> arguments = {"update", "--yes"};
    if (devices > 1) {
        arguments.emplace_back("--all");
    }
    const Clock::time_point start = Clock::now();
    const int code = static_cast<int>(commandLine.run(arguments));
    const double wallMs = Millis(Clock::now() - start).count();
    if (code != 0) {
        std::fprintf(stderr, "update failed with %d:\n%s", code, commandLine.printed().c_str());
        return -1;
    }
    return wallMs;
}

int run(const Options& options) {
    std::vector<double> single;
    std::vector<double> several;
    std::vector<double> ratios;
    for (int index = 0; index < options.runs; ++index) {
        const double one = runUpdate(1, options.latencyUs);
        const double all = runUpdate(options.devices, options.latencyUs);
        if (one < 0 || all < 0) {
            return 1;
        }
        single.push_back(one);
        several.push_back(all);
        ratios.push_back(all / one);
        std::printf("  run %d: one device %.0f ms, %d devices %.0f ms, ratio %.3f\n", index + 1,
                    one, options.devices, all, all / one);
    }
    const double ratio = median(ratios);
    std::printf(
        "update --all, %d devices at %d us per transfer (ratio to one device): %.0f ms "
        "(ratio %.3f, target <= %.1f)\n",
        options.devices, options.latencyUs, median(several), ratio, Target);
    std::printf("  one device: %.0f ms\n", median(single));
    return 0;
}

}  // namespace
}  // namespace virlok

int main(int argc, char** argv) {
    return virlok::run(virlok::parseOptions(argc, argv));
}
