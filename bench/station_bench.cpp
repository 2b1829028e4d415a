// `update --watch` on simulated devices that a feeder plugs in, four at a time, and unplugs as
// soon as the station has told each one's end:
//
//   bench_station plug-ins [--count N]       N plug-ins at 0 µs a transfer in one run: each
//                                            updated exactly once; the process's resident
//                                            memory, descriptors and threads after the run
//                                            against their level after the first 10
//   bench_station cost [--latency-us N] [--runs N]
//                                            four devices at once: the station's time from
//                                            its start to the last device's end against
//                                            `update --all` of four such devices, the floor
//                                            of their updates run side by side

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "bench/median.h"
#include "bench/options.h"
#include "protocol/commands.h"
#include "sim/virlok_device.h"
#include "tests/support/line_queue.h"
#include "tests/support/quiet_command_line.h"

namespace virlok {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int AtOnce = 4;
constexpr double CostTarget = 1.05;
constexpr double MemoryTargetMiB = 4;
constexpr long DescriptorTarget = 2;
constexpr long ThreadTarget = 0;

struct Usage {
    double residentMiB = 0;
    long descriptors = 0;
    long threads = 0;
};

long entriesOf(const char* folder) {
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

Usage usageNow() {
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return {.residentMiB = static_cast<double>(resident) * 4096 / (1024 * 1024),
            .descriptors = entriesOf("/proc/self/fd"),
            .threads = entriesOf("/proc/self/task")};
}

std::string nodeOf(const std::string& line) {
    const std::string key = "\"device\":\"";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t end = line.find('"', at + key.size());
    return line.substr(at + key.size(), end - at - key.size());
}

// Plugs in devices (marker 0x88, so that each one's update is plain to see) AtOnce at a time
// (the first ones before the station starts, as `update --all` finds its own),
// unplugs each once its end is told, until `total` plug-ins; stops the station then.
class Feeder {
public:
    Feeder(SimHidBus& bus, test::LineQueue& lines, int total, int latencyUs)
        : bus_(bus), lines_(lines), total_(total), latencyUs_(latencyUs) {}

    // Runs on its own thread; `pauseAt` ends told, it lets every plugged device end, calls
    // `measure` and goes on; and calls it again after the last end, before the stop.
    // The first devices, attached before the station starts.
    void plugFirst() {
        while (plugged_ < std::min(AtOnce, total_)) {
            plugOne();
        }
    }

    void run(int pauseAt, const std::function<void(bool first)>& measure) {
        while (told_ < total_) {
            const std::string line = lines_.next();
            if (line.empty()) {
                std::fprintf(stderr, "the station told no end in a minute\n");
                failed_ = true;
                break;
            }
            tell(line);
            if (told_ == pauseAt) {
                while (!devices_.empty()) {
                    tell(lines_.next());
                }
                measure(true);
            }
            while (devices_.size() < static_cast<std::size_t>(AtOnce) && plugged_ < total_) {
                plugOne();
            }
        }
        measure(false);
        done_.store(true);
    }

    bool done() const { return done_.load(); }
    bool failed() const { return failed_; }
    int updatedOnce() const { return updatedOnce_; }

private:
    void plugOne() {
        auto device = std::make_shared<VirlokDevice>();
        device->setParamByte(FirmwareMarkerAddress, MarkerErased);
        device->setLatency(std::chrono::microseconds(latencyUs_));
        const int slot = bus_.plug(device);
        devices_.emplace("sim:" + std::to_string(slot), Plugged{slot, device});
        ++plugged_;
    }

    void tell(const std::string& line) {
        ++told_;
        const auto found = devices_.find(nodeOf(line));
        if (found == devices_.end()) {
            std::fprintf(stderr, "an end of no plugged device: %s\n", line.c_str());
            failed_ = true;
            return;
        }
        const auto commands = found->second.device->commands();
        const bool once = std::count(commands.begin(), commands.end(), Cmd::EraseProgram) == 1 &&
                          found->second.device->paramByte(FirmwareMarkerAddress) == MarkerValid &&
                          line.find("\"outcome\":\"succeeded\"") != std::string::npos;
        updatedOnce_ += once ? 1 : 0;
        bus_.unplug(found->second.slot);
        devices_.erase(found);
    }

    struct Plugged {
        int slot;
        std::shared_ptr<VirlokDevice> device;
    };

    SimHidBus& bus_;
    test::LineQueue& lines_;
    const int total_;
    const int latencyUs_;
    std::map<std::string, Plugged> devices_;
    int plugged_ = 0;
    int told_ = 0;
    int updatedOnce_ = 0;
    bool failed_ = false;
    std::atomic<bool> done_{false};
};

struct StationRun {
    double wallMs = -1;
    int updatedOnce = 0;
    Usage afterFirst;
    Usage afterAll;
};

// One station run of `total` plug-ins; the time from its start to its last device's end, and
// the process's usage with no device plugged after `pauseAt` ends and after the last (both
// measured on the feeder's thread, which is there both times).
StationRun runStation(int total, int latencyUs, int pauseAt) {
    SimHidBus bus;
    const QTemporaryDir historyDirectory;
    test::QuietCommandLine commandLine(
        [&bus] { return bus.makeBackend(); },
        std::make_shared<UpdateHistory>(
            std::filesystem::path(historyDirectory.path().toStdString()) / "history.sqlite"));
    test::LineQueue lines;
    std::ostream output(&lines);
    commandLine.output = &output;
    Feeder feeder(bus, lines, total, latencyUs);
    commandLine.stopRequested = [&feeder] { return feeder.done(); };
    feeder.plugFirst();
    StationRun result;
    Clock::time_point ended;
    const Clock::time_point start = Clock::now();
    std::jthread feeding([&] {
        feeder.run(pauseAt, [&](bool first) {
            if (first) {
                result.afterFirst = usageNow();
            } else {
                ended = Clock::now();
                result.afterAll = usageNow();
            }
        });
    });
    const int code = static_cast<int>(commandLine.run({"update", "--watch", "--yes", "--json"}));
    feeding.join();
    if (code != 0 || feeder.failed()) {
        std::fprintf(stderr, "the station failed with %d:\n%s", code,
                     commandLine.printed().c_str());
        return result;
    }
    result.wallMs = Millis(ended - start).count();
    result.updatedOnce = feeder.updatedOnce();
    return result;
}

double runUpdateAll(int latencyUs) {
    SimHidBus bus;
    for (int index = 0; index < AtOnce; ++index) {
        auto device = std::make_shared<VirlokDevice>();
        device->setParamByte(FirmwareMarkerAddress, MarkerErased);
        device->setLatency(std::chrono::microseconds(latencyUs));
        bus.plug(device);
    }
    const QTemporaryDir historyDirectory;
    test::QuietCommandLine commandLine(
        [&bus] { return bus.makeBackend(); },
        std::make_shared<UpdateHistory>(
            std::filesystem::path(historyDirectory.path().toStdString()) / "history.sqlite"));
    const Clock::time_point start = Clock::now();
    const int code = static_cast<int>(commandLine.run({"update", "--all", "--yes"}));
    if (code != 0) {
        std::fprintf(stderr, "update --all failed with %d:\n%s", code,
                     commandLine.printed().c_str());
        return -1;
    }
    return Millis(Clock::now() - start).count();
}

int plugIns(int count) {
    const StationRun run = runStation(count, 0, std::min(10, count));
    if (run.wallMs < 0) {
        return 1;
    }
    const double memory = run.afterAll.residentMiB - run.afterFirst.residentMiB;
    const long descriptors = run.afterAll.descriptors - run.afterFirst.descriptors;
    const long threads = run.afterAll.threads - run.afterFirst.threads;
    std::printf("station, %d plug-ins at 0 us: %d updated exactly once (target %d), %.0f ms\n",
                count, run.updatedOnce, count, run.wallMs);
    std::printf(
        "station, resident memory after %d plug-ins against after 10: %+.2f MiB "
        "(ratio %.3f, target <= +%.0f MiB)\n",
        count, memory, memory / MemoryTargetMiB, MemoryTargetMiB);
    std::printf("station, descriptors after %d plug-ins against after 10: %+ld (target <= +%ld)\n",
                count, descriptors, DescriptorTarget);
    std::printf("station, threads after %d plug-ins against after 10: %+ld (target <= +%ld)\n",
                count, threads, ThreadTarget);
    std::printf("  after 10: %.2f MiB, %ld descriptors, %ld threads\n", run.afterFirst.residentMiB,
                run.afterFirst.descriptors, run.afterFirst.threads);
    return run.updatedOnce == count ? 0 : 1;
}

int cost(int latencyUs, int runs) {
    std::vector<double> ratios;
    std::vector<double> stations;
    std::vector<double> floors;
    for (int index = 0; index < runs; ++index) {
        const StationRun station = runStation(AtOnce, latencyUs, -1);
        const double floor = runUpdateAll(latencyUs);
        if (station.wallMs < 0 || floor < 0) {
            return 1;
        }
        stations.push_back(station.wallMs);
        floors.push_back(floor);
        ratios.push_back(station.wallMs / floor);
        std::printf("  run %d: station %.0f ms, update --all %.0f ms, ratio %.3f\n", index + 1,
                    station.wallMs, floor, station.wallMs / floor);
    }
    std::printf(
        "station, %d devices at once at %d us per transfer (ratio to update --all): "
        "%.0f ms (ratio %.3f, target <= %.2f)\n",
        AtOnce, latencyUs, median(stations), median(ratios), CostTarget);
    std::printf("  update --all of %d devices: %.0f ms\n", AtOnce, median(floors));
    return 0;
}

[[noreturn]] void usage(const char* program) {
    std::fprintf(stderr, "usage: %s plug-ins [--count N] | cost [--latency-us N] [--runs N]\n",
                 program);
    std::exit(2);
}

}  // namespace
}  // namespace virlok

int main(int argc, char** argv) {
    if (argc < 2) {
        virlok::usage(argv[0]);
    }
    int latencyUs = 180;
    int runs = 5;
    int count = 1000;
    for (int index = 2; index < argc; ++index) {
        if (virlok::takeSharedOption(argc, argv, index, latencyUs, runs)) {
            continue;
        }
        if (std::strcmp(argv[index], "--count") == 0 && index + 1 < argc) {
            count = std::max(1, std::atoi(argv[++index]));
        } else {
            virlok::usage(argv[0]);
        }
    }
    if (std::strcmp(argv[1], "plug-ins") == 0) {
        return virlok::plugIns(count);
    }
    if (std::strcmp(argv[1], "cost") == 0) {
        return virlok::cost(latencyUs, runs);
    }
    virlok::usage(argv[0]);
}
