// The window left alone with a simulated Вирлок-18 attached: what the status poll costs.
//
//   bench_idle cpu [--seconds N] [--runs N]    CPU time of the process while the poll runs
//   bench_idle stall [--seconds N] [--runs N]  the longest poll tick, and the longest gap a
//                                              1 ms probe timer sees in the event loop
//
// The two are separate runs: the probe's own thousand wake-ups a second would be counted as
// the poll's CPU time.

#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "bench/headless.h"
#include "bench/median.h"
#include "bench/on_session.h"
#include "platform/message_box.h"
#include "protocol/commands.h"
#include "sim/hid_backend_sim.h"
#include "sim/virlok_device.h"
#include "ui/tmform.h"

namespace virlok {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr double CpuTargetPercent = 0.5;
constexpr double StallTargetMs = 5.0;
constexpr int PollIntervalMs = 500;
constexpr int ProbeIntervalMs = 1;

enum class Mode { Cpu, Stall };

struct Options {
    Mode mode = Mode::Cpu;
    int seconds = 20;
    int runs = 3;
};

Options parseOptions(int argc, char** argv) {
    Options options;
    const auto usage = [argv] {
        std::fprintf(stderr, "usage: %s cpu|stall [--seconds N] [--runs N]\n", argv[0]);
        std::exit(2);
    };
    if (argc < 2) {
        usage();
    }
    const std::string_view mode = argv[1];
    if (mode == "cpu") {
        options.mode = Mode::Cpu;
    } else if (mode == "stall") {
        options.mode = Mode::Stall;
    } else {
        usage();
    }
    for (int i = 2; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--seconds") == 0 && hasValue) {
            options.seconds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--runs") == 0 && hasValue) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else {
            usage();
        }
    }
    return options;
}

void runEventLoopFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The window as the program shows it, once the device is found and polled for the first time.
class AttachedWindow {
public:
    AttachedWindow() : device_(std::make_shared<VirlokDevice>()) {
        bus_.plug(device_);
        form_ = std::make_unique<TMForm>(bus_.makeBackend());
        form_->show();
        QElapsedTimer clock;
        clock.start();
        while (!form_->B1->isEnabled() && clock.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    bool ready() const { return form_->B1->isEnabled(); }
    TMForm& form() { return *form_; }
    // Every tick reads the battery once.
    std::size_t pollTicks() const {
        const std::vector<std::uint8_t> commands = device_->commands();
        return static_cast<std::size_t>(
            std::count(commands.begin(), commands.end(), Cmd::ReadBattery));
    }
    void clearLog() { device_->clearLog(); }

private:
    SimHidBus bus_;
    std::shared_ptr<VirlokDevice> device_;
    std::unique_ptr<TMForm> form_;
};

struct CpuRun {
    double percent = 0;
    std::size_t ticks = 0;
};

std::optional<CpuRun> measureCpu(int seconds) {
    AttachedWindow window;
    if (!window.ready()) {
        return std::nullopt;
    }
    window.clearLog();
    const double cpuBefore = processCpuMs();
    const Clock::time_point start = Clock::now();
    runEventLoopFor(seconds * 1000);
    const double cpuMs = processCpuMs() - cpuBefore;
    const double wallMs = Millis(Clock::now() - start).count();
    return CpuRun{100.0 * cpuMs / wallMs, window.pollTicks()};
}

struct StallRun {
    double longestTickMs = 0;
    // The probe's longest wait beyond its interval around a poll tick (the gap the tick fell in
    // and the next, where its repaint lands), and elsewhere: what the machine's other work
    // costs the process, which no program can do better than.
    double longestPollGapMs = 0;
    double longestOtherGapMs = 0;
    double longestOtherGapAtS = 0;
    std::size_t ticks = 0;
};

// The poll is driven here instead of by the session's poll timer, so that each tick can be
// timed where it runs, on the session's thread; the probe sees everything that holds the
// window's event loop up, what the tick sends it and the repaint included.
std::optional<StallRun> measureStall(int seconds) {
    AttachedWindow window;
    if (!window.ready()) {
        return std::nullopt;
    }
    TMForm& form = window.form();
    bench::onSession(form, [](SessionSide& side) { side.poll.setEnabled(false); });
    StallRun run;
    int gapsNearTick = 0;

    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(PollIntervalMs);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        form.session().visit([&](SessionSide& side) {
            const Clock::time_point start = Clock::now();
            side.session.pollTick();
            const double tickMs = Millis(Clock::now() - start).count();
            // Behind what the tick sent the window: the gaps that follow hold its showing.
            QMetaObject::invokeMethod(
                &poll,
                [&run, &gapsNearTick, tickMs] {
                    run.longestTickMs = std::max(run.longestTickMs, tickMs);
                    ++run.ticks;
                    gapsNearTick = 2;
                },
                Qt::QueuedConnection);
        });
    });

    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(ProbeIntervalMs);
    Clock::time_point started;
    Clock::time_point lastProbe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        const double lateMs = Millis(now - lastProbe).count() - ProbeIntervalMs;
        lastProbe = now;
        if (gapsNearTick > 0) {
            run.longestPollGapMs = std::max(run.longestPollGapMs, lateMs);
        } else if (lateMs > run.longestOtherGapMs) {
            run.longestOtherGapMs = lateMs;
            run.longestOtherGapAtS = std::chrono::duration<double>(now - started).count();
        }
        gapsNearTick = std::max(0, gapsNearTick - 1);
    });

    poll.start();
    probe.start();
    started = Clock::now();
    lastProbe = started;
    runEventLoopFor(seconds * 1000);
    poll.stop();
    probe.stop();
    // A tick still posted reports to what lives here: it ends before they go.
    bench::onSession(form, [](SessionSide&) {});
    return run;
}

int run(const Options& options) {
    if (options.mode == Mode::Cpu) {
        std::vector<double> percents;
        for (int i = 0; i < options.runs; ++i) {
            const std::optional<CpuRun> result = measureCpu(options.seconds);
            if (!result) {
                std::fprintf(stderr, "the simulated device was not polled\n");
                return 1;
            }
            std::printf("  run %d: %.3f %% of a core, %zu poll ticks in %d s\n", i + 1,
                        result->percent, result->ticks, options.seconds);
            percents.push_back(result->percent);
        }
        const double cpu = median(percents);
        std::printf("idle poll cpu (ratio to %.1f %%): %.3f %% (ratio %.3f, target < 1)\n",
                    CpuTargetPercent, cpu, cpu / CpuTargetPercent);
        return 0;
    }
    std::vector<double> ticks;
    std::vector<double> pollGaps;
    std::vector<double> otherGaps;
    for (int i = 0; i < options.runs; ++i) {
        const std::optional<StallRun> result = measureStall(options.seconds);
        if (!result) {
            std::fprintf(stderr, "the simulated device was not polled\n");
            return 1;
        }
        std::printf(
            "  run %d: longest tick %.3f ms; probe late by %.3f ms at most around a tick, "
            "%.3f ms elsewhere (%.1f s in); %zu ticks\n",
            i + 1, result->longestTickMs, result->longestPollGapMs, result->longestOtherGapMs,
            result->longestOtherGapAtS, result->ticks);
        ticks.push_back(result->longestTickMs);
        pollGaps.push_back(result->longestPollGapMs);
        otherGaps.push_back(result->longestOtherGapMs);
    }
    const double tick = median(ticks);
    const double gap = median(pollGaps);
    std::printf("longest poll tick (ratio to %.0f ms): %.3f ms (ratio %.3f, target < 1)\n",
                StallTargetMs, tick, tick / StallTargetMs);
    std::printf(
        "longest event loop stall around a poll tick, 1 ms probe (ratio to %.0f ms): "
        "%.3f ms (ratio %.3f, target < 1)\n",
        StallTargetMs, gap, gap / StallTargetMs);
    std::printf("  the probe late elsewhere, the machine's share: %.3f ms\n", median(otherGaps));
    return 0;
}

}  // namespace
}  // namespace virlok

int main(int argc, char** argv) {
    return virlok::runHeadless(argc, argv, virlok::parseOptions, virlok::run);
}
