#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace virlok::test {

// Runs the event loop until `done` holds or `limitMs` has passed; returns whether it held.
// The loop sleeps between events instead of spinning, so that reader threads and other
// processes on a busy machine get the processor.
inline bool runUntil(const std::function<bool()>& done, int limitMs = 20000) {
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

}  // namespace virlok::test
