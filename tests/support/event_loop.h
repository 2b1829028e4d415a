#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace virlok::test {

// How long a test waits for something that is bound to come, before it gives up: far beyond
// what a loaded machine or a sanitizer build stretches any of it to, so that only a hang runs
// into it. A wait that ends with its event costs nothing of it.
inline constexpr int EventLimitMs = 60000;

// Runs the event loop until `done` holds or `limitMs` has passed; returns whether it held.
// The loop sleeps between events instead of spinning, so that reader threads and other
// processes on a busy machine get the processor.
inline bool runUntil(const std::function<bool()>& done, int limitMs = EventLimitMs) {
    // Wakes the loop now and then to look at the clock.
    QTimer heartbeat;
    heartbeat.start(2);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline void runFor(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    runUntil([&] { return clock.elapsed() >= milliseconds; }, milliseconds + 1000);
}

// As runUntil, but sleeping between rounds: a machine under emulation has little CPU, and the
// kernel's workers, udevd, Wine's services and the device's thread need it to make progress.
inline bool runSleepingUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(2);
    }
    return true;
}

// How long the event loop stood still at the most while this lived: a timer that should tick
// every 10 ms notes the longest gap between its ticks.
class StandStill {
public:
    StandStill() {
        sinceTick_.start();
        QObject::connect(&ticker_, &QTimer::timeout,
                         [this] { longestMs_ = std::max(longestMs_, sinceTick_.restart()); });
        ticker_.start(10);
    }

    // The time since the last tick counts too: a wait may end before the timer ticks again.
    qint64 longestMs() const { return std::max(longestMs_, sinceTick_.elapsed()); }

private:
    QTimer ticker_;
    QElapsedTimer sinceTick_;
    qint64 longestMs_ = 0;
};

}  // namespace virlok::test
