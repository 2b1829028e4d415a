/*
 * Runs Timer on a QTimer held in the private Ticker. The constructor configures and connects the
 * timer before setEnabled can start it, and later calls switch it on and off.
 */
#include <QTimer>

#include "platform/timer.h"

namespace virlok {

struct Timer::Ticker {
    QTimer timer;
};

Timer::Timer(int intervalMs, bool enabled, std::function<void()> onTimer, QObject* parent)
    : QObject(parent), ticker_(std::make_unique<Ticker>()) {
    QTimer& timer = ticker_->timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(intervalMs);
    connect(&timer, &QTimer::timeout, this, std::move(onTimer));
    setEnabled(enabled);
}

Timer::~Timer() = default;

void Timer::setEnabled(bool enabled) {
    // QTimer::start on a running timer would restart its interval, so a repeated switch-on has to
    // return here.
    if (enabled == ticker_->timer.isActive()) {
        return;
    }
    if (enabled) {
        ticker_->timer.start();
    } else {
        ticker_->timer.stop();
    }
}

bool Timer::enabled() const {
    return ticker_->timer.isActive();
}

int Timer::interval() const {
    return ticker_->timer.interval();
}

}  // namespace virlok
