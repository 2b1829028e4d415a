#pragma once

#include <time.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace virlok::bench {

// Start-up ends when the window is first painted. The same hook sits in the program under test
// and in its floor, so that both pay for it alike: it prints the monotonic clock then, in
// nanoseconds, lets the program run for `lingerMs` (the devices' scan, a first poll) and quits.
// A window that is never painted ends the program without that line.
class FirstPaintExit final : public QObject {
public:
    FirstPaintExit(QWidget& window, int lingerMs) : lingerMs_(lingerMs) {
        window.installEventFilter(this);
        QTimer::singleShot(NeverPaintedMs, this, [] { QCoreApplication::exit(1); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::printf("first-paint-ns %lld\n",
                        static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
            std::fflush(stdout);
            QTimer::singleShot(lingerMs_, qApp, [] { QCoreApplication::exit(0); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr int NeverPaintedMs = 20000;
    int lingerMs_;
    bool painted_ = false;
};

}  // namespace virlok::bench
