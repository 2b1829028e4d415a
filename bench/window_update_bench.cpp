// A whole firmware update in the window as it ships, against its floor: the program's own
// start (guard, application, fonts, window, event loop) on its real hidapi backend, with the
// tests' stand-in hidapi library underneath and a simulated Вирлок-18 behind it that takes its
// time for every transfer. Meant for a real X server (bench/run starts Xvfb); any other Qt
// platform works too.
//
//   bench_window_update [--latency-us N] [--runs N]
//
// The clock runs from the click on the update button to the success line. Every transfer is
// timed where the device sees it, so that the pauses between them, where the program does
// anything but talk to the device, show against the waits the update asks for.

#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/application.h"
#include "bench/median.h"
#include "bench/options.h"
#include "platform/hid/hidapi/hid_backend_hidapi.h"
#include "platform/message_box.h"
#include "sim/virlok_device.h"
#include "support/hidapi_standin/standin.h"
#include "tests/support/image_file.h"
#include "tests/support/signing_key.h"
#include "ui/tmform.h"

namespace virlok {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

// What the update waits through by design: a pause before each of the 64 bursts, the longer
// one before the completion and the sleeps after the two marker writes.
constexpr double AskedWaitsMs = 64 * 1 + 2 + 2 * 5;
constexpr double Target = 1.02;
// Inside a burst the program's own time between two transfers is a few microseconds; a gap
// this long is a wait or the event loop's work between bursts.
constexpr auto PauseThreshold = std::chrono::microseconds(100);
constexpr int SettleMs = 20;
constexpr int GiveUpMs = 60000;
const char* const DeviceNode = "hidraw0";
const QString SucceededLine = QStringLiteral("Прошивка успешно");
const QString StoppedLine = QStringLiteral("Прошивка прервана");
// A vendor collection with one 24-byte feature report and no report ID, as the device has.
const std::vector<unsigned char> Descriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
                                               0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                                               0x95, 0x18, 0x09, 0x02, 0xB1, 0x02, 0xC0};

struct Options {
    int latencyUs = 180;
    int runs = 3;
};

struct RunResult {
    double wallMs = 0;
    double floorMs = 0;
    std::size_t exchanges = 0;
    std::vector<double> pausesMs;
};

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (!takeSharedOption(argc, argv, i, options.latencyUs, options.runs)) {
            std::fprintf(stderr, "usage: %s [--latency-us N] [--runs N]\n", argv[0]);
            std::exit(2);
        }
    }
    return options;
}

// A private folder, removed with it, for what the program reads at start: the sysfs tree where
// the backend finds the device's report descriptor, and the firmware image. The device is real
// to the program, which sends a real device no placeholder, so the image is the placeholder
// with its first byte changed, named on the command line as a technician's `--image` would be,
// and signed with a key made for the run, which the window is given to trust.
class Scratch {
public:
    Scratch()
        : root_(fs::temp_directory_path() / ("virlok-window-bench-" + std::to_string(::getpid()))) {
        const fs::path device = sysfsRoot() / "class" / "hidraw" / DeviceNode / "device";
        fs::create_directories(device);
        test::writeBytes(device / "report_descriptor", Descriptor);
        test::writeBytes(imagePath(), test::notPlaceholderImage());
        signer_.sign(imagePath());
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    fs::path sysfsRoot() const { return root_ / "sys"; }
    fs::path imagePath() const { return root_ / "image.bin"; }
    ImageSources images() const {
        ImageSources sources;
        sources.trust = signer_.trustedAlone();
        return sources;
    }

private:
    fs::path root_;
    test::SigningKey signer_;
};

// The device's side of every transfer: when it began and ended. The transfers come on the
// window's session thread, and the window's thread reads the times while the poll may go on.
class TransferClock {
public:
    struct Times {
        std::vector<Clock::time_point> starts;
        std::vector<Clock::time_point> ends;
    };

    TransferClock() {
        times_.starts.reserve(40000);
        times_.ends.reserve(40000);
    }

    template <class Transfer>
    int time(Transfer transfer, std::size_t length) {
        const Clock::time_point start = Clock::now();
        const bool ok = transfer().ok();
        const Clock::time_point end = Clock::now();
        const std::lock_guard lock(mutex_);
        times_.starts.push_back(start);
        times_.ends.push_back(end);
        return ok ? static_cast<int>(length) : -1;
    }

    std::size_t count() const {
        const std::lock_guard lock(mutex_);
        return times_.starts.size();
    }

    Times times() const {
        const std::lock_guard lock(mutex_);
        return times_;
    }

private:
    mutable std::mutex mutex_;
    Times times_;
};

void plugDevice(const std::shared_ptr<VirlokDevice>& device,
                const std::shared_ptr<TransferClock>& clock) {
    standin::reset();
    standin::DeviceSetup setup;
    setup.path = std::string("/dev/") + DeviceNode;
    setup.vendorId = device->vendorId();
    setup.productId = device->productId();
    setup.productName = L"Вирлок-18";
    standin::plug(setup);
    standin::answerFeatures(
        setup.path,
        {[device, clock](const unsigned char* data, std::size_t length) {
             return clock->time([&] { return device->SetFeature(data, length); }, length);
         },
         [device, clock](unsigned char* data, std::size_t length) {
             return clock->time([&] { return device->GetFeature(data, length); }, length);
         }});
}

// The gaps from the click to the first transfer, between transfers, and from the last one to
// the success line that are longer than a transfer's own turn-around.
std::vector<double> pausesOf(const TransferClock::Times& clock, std::size_t from,
                             Clock::time_point click, Clock::time_point end) {
    std::vector<double> pauses;
    Clock::time_point idleSince = click;
    const auto add = [&](Clock::time_point busyAgain) {
        if (busyAgain - idleSince > PauseThreshold) {
            pauses.push_back(Millis(busyAgain - idleSince).count());
        }
    };
    for (std::size_t i = from; i < clock.starts.size(); ++i) {
        add(clock.starts[i]);
        idleSince = clock.ends[i];
    }
    add(end);
    return pauses;
}

// One start of the program: waits for the poll to offer the update, clicks, and closes the
// window at the update's last line.
std::optional<RunResult> runOnce(int argc, char** argv, const Options& options,
                                 const Scratch& scratch) {
    const auto device = std::make_shared<VirlokDevice>();
    const auto clock = std::make_shared<TransferClock>();
    plugDevice(device, clock);

    std::optional<RunResult> result;
    std::size_t firstTransfer = 0;
    Clock::time_point click;
    const auto backend = [&] {
        return makeHidapiBackend({.sysfsRoot = scratch.sysfsRoot(), .watchUdev = true});
    };
    const auto drive = [&](TMForm& form) {
        setMessageBoxPresenter([&form](const BoxRequest& box) {
            std::fprintf(stderr, "box: %s\n", qPrintable(box.text));
            form.close();
        });
        auto* offered = new QTimer(&form);
        offered->setInterval(10);
        QObject::connect(offered, &QTimer::timeout, &form, [&, offered] {
            if (!form.B1->isEnabled()) {
                return;
            }
            offered->stop();
            // The poll's repaints are done before the clock starts.
            QTimer::singleShot(SettleMs, &form, [&] {
                device->setLatency(std::chrono::microseconds(options.latencyUs));
                firstTransfer = clock->count();
                click = Clock::now();
                form.B1->click();
            });
        });
        offered->start();
        QObject::connect(form.LB->model(), &QAbstractItemModel::rowsInserted, &form, [&] {
            const QString last = form.LB->lines().constLast();
            if (last != SucceededLine && last != StoppedLine) {
                return;
            }
            const Clock::time_point end = Clock::now();
            if (last == SucceededLine) {
                const TransferClock::Times times = clock->times();
                RunResult run;
                run.wallMs = Millis(end - click).count();
                run.exchanges = (times.starts.size() - firstTransfer) / 2;
                run.floorMs = AskedWaitsMs +
                              static_cast<double>(run.exchanges) * 2 * options.latencyUs / 1000.0;
                run.pausesMs = pausesOf(times, firstTransfer, click, end);
                result = run;
            }
            QTimer::singleShot(0, &form, &QWidget::close);
        });
        QTimer::singleShot(GiveUpMs, &form, &QWidget::close);
    };
    // Recorded as the program records it, in a history of the run's own.
    const QTemporaryDir historyDirectory;
    runApplication(
        argc, argv, backend,
        std::make_shared<UpdateHistory>(
            std::filesystem::path(historyDirectory.path().toStdString()) / "history.sqlite"),
        drive, scratch.images());
    if (!result) {
        std::fprintf(stderr, "the update in the window did not succeed\n");
    }
    return result;
}

int run(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    const Scratch scratch;
    std::string imagePath = scratch.imagePath().string();
    std::string imageOption = "--image";
    char* programArguments[] = {argv[0], imageOption.data(), imagePath.data(), nullptr};
    std::vector<double> walls;
    std::vector<double> ratios;
    std::vector<double> allPauses;
    double floorMs = 0;
    std::size_t pauseCount = 0;
    for (int i = 0; i < options.runs; ++i) {
        int qtArgc = 3;
        const std::optional<RunResult> result = runOnce(qtArgc, programArguments, options, scratch);
        if (!result) {
            return 1;
        }
        const std::vector<double>& pauses = result->pausesMs;
        double sum = 0;
        for (const double pause : pauses) {
            sum += pause;
        }
        std::printf(
            "  run %d: %.2f ms, floor %.2f ms, %zu exchanges; %zu pauses, median %.3f ms, "
            "max %.3f ms, %.2f ms in all for %.1f ms asked\n",
            i + 1, result->wallMs, result->floorMs, result->exchanges, pauses.size(),
            median(pauses), *std::max_element(pauses.begin(), pauses.end()), sum, AskedWaitsMs);
        walls.push_back(result->wallMs);
        ratios.push_back(result->wallMs / result->floorMs);
        allPauses.insert(allPauses.end(), pauses.begin(), pauses.end());
        floorMs = result->floorMs;
        pauseCount = pauses.size();
    }
    std::printf(
        "window update at %d us/transfer on the hidapi backend (floor %.1f ms): %.2f ms "
        "(ratio %.3f, target <= %.2f)\n",
        options.latencyUs, floorMs, median(walls), median(ratios), Target);
    std::sort(allPauses.begin(), allPauses.end());
    std::printf(
        "  pauses of all runs: %zu a run, median %.3f ms, 90th percentile %.3f ms, max %.3f ms\n",
        pauseCount, median(allPauses), allPauses[allPauses.size() * 9 / 10], allPauses.back());
    return 0;
}

}  // namespace
}  // namespace virlok

int main(int argc, char** argv) {
    return virlok::run(argc, argv);
}
