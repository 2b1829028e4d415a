// A whole firmware update, headless, against its floor: the pauses and sleeps the update
// waits through plus the simulated device's own transfer time.
//
//   bench_update [--latency-us N] [--runs N] [--detail]
//
// Prints one line per run and then the median against the floor; --detail adds where the time
// went, burst by burst (at a small cost per block). Under callgrind the instructions are
// collected from the click to the success line only.

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "bench/headless.h"
#include "bench/median.h"
#include "bench/on_session.h"
#include "bench/options.h"
#include "platform/message_box.h"
#include "platform/precise_sleep.h"
#include "protocol/commands.h"
#include "protocol/image_block.h"
#include "sim/hid_backend_sim.h"
#include "sim/virlok_device.h"
#include "tests/support/event_loop.h"
#include "ui/tmform.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VIRLOK_COLLECT_FROM_HERE() \
    do {                           \
        CALLGRIND_ZERO_STATS;      \
        CALLGRIND_TOGGLE_COLLECT;  \
    } while (false)
#define VIRLOK_COLLECT_UNTIL_HERE() CALLGRIND_TOGGLE_COLLECT
#else
#define VIRLOK_COLLECT_FROM_HERE() static_cast<void>(0)
#define VIRLOK_COLLECT_UNTIL_HERE() static_cast<void>(0)
#endif

namespace virlok {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

// What the update waits through by design: a pause before each of the 64 bursts, the longer
// one before the completion and the sleeps after the two marker writes.
constexpr int BurstIntervalMs = 1;
constexpr int CompletionIntervalMs = 2;
constexpr auto MarkerWriteSleep = std::chrono::milliseconds(5);
constexpr double TimerAndSleepFloorMs =
    BurstsPerImage * BurstIntervalMs + CompletionIntervalMs + 2 * Millis(MarkerWriteSleep).count();
constexpr double TargetAtZeroLatency = 1.25;
constexpr double TargetWithLatency = 1.03;
const QString SucceededLine = QStringLiteral("Прошивка успешно");
const QString StoppedLine = QStringLiteral("Прошивка прервана");

struct Options {
    int latencyUs = 0;
    int runs = 5;
    bool detail = false;
};

struct RunResult {
    double wallMs = 0;
    double floorMs = 0;
    std::size_t exchanges = 0;
    // Where the time went: inside the bursts (from the first block's request to the last one's)
    // and from the last block of one burst to the first of the next.
    double burstMs = 0;
    double betweenMs = 0;
    int bursts = 0;
};

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (takeSharedOption(argc, argv, i, options.latencyUs, options.runs)) {
            continue;
        }
        if (std::strcmp(argv[i], "--detail") == 0) {
            options.detail = true;
        } else {
            std::fprintf(stderr, "usage: %s [--latency-us N] [--runs N] [--detail]\n", argv[0]);
            std::exit(2);
        }
    }
    return options;
}

// The simulated device with a clock on the block writes that reach it, split into the bursts of
// a whole image.
class TimedDevice final : public SimulatedHid {
public:
    static constexpr std::size_t BlocksPerBurst = ImageSize / BurstsPerImage / BlockSize;

    explicit TimedDevice(std::shared_ptr<VirlokDevice> device) : device_(std::move(device)) {
        blocks_.reserve(ImageSize / BlockSize);
    }

    std::uint16_t vendorId() const override { return device_->vendorId(); }
    std::uint16_t productId() const override { return device_->productId(); }
    std::string productName() const override { return device_->productName(); }
    int FeatureReportByteLength() override { return device_->FeatureReportByteLength(); }
    TransferResult SetFeature(const std::uint8_t* report, std::size_t length) override {
        if (length > CommandByte && report[CommandByte] == Cmd::WriteBlock) {
            blocks_.push_back(Clock::now());
        }
        return device_->SetFeature(report, length);
    }
    TransferResult GetFeature(std::uint8_t* report, std::size_t length) override {
        return device_->GetFeature(report, length);
    }
    void attached(SimHidBus& bus, int slot) override { device_->attached(bus, slot); }

    void summarise(RunResult& result) const {
        for (std::size_t first = 0; first + BlocksPerBurst <= blocks_.size();
             first += BlocksPerBurst) {
            const std::size_t last = first + BlocksPerBurst - 1;
            result.burstMs += Millis(blocks_[last] - blocks_[first]).count();
            if (last + 1 < blocks_.size()) {
                result.betweenMs += Millis(blocks_[last + 1] - blocks_[last]).count();
            }
            ++result.bursts;
        }
    }

private:
    std::shared_ptr<VirlokDevice> device_;
    std::vector<Clock::time_point> blocks_;
};

std::optional<RunResult> runUpdate(const Options& options) {
    SimHidBus bus;
    const auto device = std::make_shared<VirlokDevice>();
    // The clock costs a little for every block: without --detail the device is plugged in bare.
    const auto timed = options.detail ? std::make_shared<TimedDevice>(device) : nullptr;
    bus.plug(timed ? std::static_pointer_cast<SimulatedHid>(timed) : device);
    // Recorded as the program records it, in a history of the run's own.
    const QTemporaryDir historyDirectory;
    TMForm form(
        bus.makeBackend(), FirmwareChoice::builtIn(),
        std::make_shared<UpdateHistory>(
            std::filesystem::path(historyDirectory.path().toStdString()) / "history.sqlite"));
    form.show();
    const auto found = [&form] {
        return bench::onSession(
            form, [](SessionSide& side) { return side.session.link().ActiveDevice != nullptr; });
    };
    if (!test::runUntil(found, 5000)) {
        std::fprintf(stderr, "the simulated device was not found\n");
        return std::nullopt;
    }
    // The poll tick a user sees before clicking, made by hand: it enables the button.
    bench::onSession(form, [](SessionSide& side) {
        side.poll.setEnabled(false);
        side.session.pollTick();
    });
    if (!form.B1->isEnabled()) {
        std::fprintf(stderr, "the poll did not offer the update\n");
        return std::nullopt;
    }
    // The poll's repaints are done before the clock starts.
    constexpr int SettleMs = 20;
    test::runUntil([] { return false; }, SettleMs);
    device->setLatency(std::chrono::microseconds(options.latencyUs));
    device->clearLog();

    QEventLoop loop;
    bool succeeded = false;
    Clock::time_point end;
    QObject::connect(form.LB->model(), &QAbstractItemModel::rowsInserted, &loop, [&] {
        const QString last = form.LB->lines().constLast();
        if (last == SucceededLine || last == StoppedLine) {
            VIRLOK_COLLECT_UNTIL_HERE();
            end = Clock::now();
            succeeded = last == SucceededLine;
            loop.quit();
        }
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);

    const Clock::time_point start = Clock::now();
    VIRLOK_COLLECT_FROM_HERE();
    form.B1->click();
    loop.exec();
    if (!succeeded) {
        std::fprintf(stderr, "the update did not succeed\n");
        return std::nullopt;
    }

    RunResult result;
    result.wallMs = Millis(end - start).count();
    result.exchanges = device->requests().size();
    const double deviceMs = static_cast<double>(result.exchanges) * 2 * options.latencyUs / 1000.0;
    result.floorMs = TimerAndSleepFloorMs + deviceMs;
    if (timed) {
        timed->summarise(result);
    }
    return result;
}

// The update's waits without its work: the same sleeps, one after another. What this takes
// over the floor is this machine's sleep precision, which no program on it can do better than.
double measureWaitsAloneMs() {
    const int markerWriteSleepMs = static_cast<int>(MarkerWriteSleep.count());
    const Clock::time_point start = Clock::now();
    sleepPreciselyMs(markerWriteSleepMs);
    for (int burst = 0; burst < BurstsPerImage; ++burst) {
        sleepPreciselyMs(BurstIntervalMs);
    }
    sleepPreciselyMs(CompletionIntervalMs);
    sleepPreciselyMs(markerWriteSleepMs);
    return Millis(Clock::now() - start).count();
}

int run(const Options& options) {
    std::vector<double> walls;
    std::vector<double> ratios;
    std::vector<double> waitsAlone;
    double floorMs = 0;
    for (int i = 0; i < options.runs; ++i) {
        const std::optional<RunResult> result = runUpdate(options);
        if (!result) {
            return 1;
        }
        std::printf("  run %d: %.2f ms, floor %.2f ms, %zu exchanges", i + 1, result->wallMs,
                    result->floorMs, result->exchanges);
        if (options.detail) {
            std::printf(", %d bursts: %.3f ms each inside, %.3f ms between", result->bursts,
                        result->burstMs / result->bursts,
                        result->betweenMs / std::max(1, result->bursts - 1));
        }
        waitsAlone.push_back(measureWaitsAloneMs());
        std::printf("; its timers and sleeps alone: %.2f ms\n", waitsAlone.back());
        walls.push_back(result->wallMs);
        ratios.push_back(result->wallMs / result->floorMs);
        floorMs = result->floorMs;
    }
    const double target = options.latencyUs == 0 ? TargetAtZeroLatency : TargetWithLatency;
    std::printf("update at %d us/transfer (floor %.1f ms): %.2f ms (ratio %.3f, target <= %.2f)\n",
                options.latencyUs, floorMs, median(walls), median(ratios), target);
    std::printf(
        "  timers and sleeps alone on this machine: %.2f ms for %.1f ms asked (ratio %.3f)\n",
        median(waitsAlone), TimerAndSleepFloorMs, median(waitsAlone) / TimerAndSleepFloorMs);
    return 0;
}

}  // namespace
}  // namespace virlok

int main(int argc, char** argv) {
    return virlok::runHeadless(argc, argv, virlok::parseOptions, virlok::run);
}
