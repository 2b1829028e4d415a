#include "platform/timer.h"

#include "platform/timer_slack.h"

namespace virlok {

namespace {

// Below this the system's timer slack is a visible part of every interval.
constexpr int ShortIntervalMs = 10;

}  // namespace

Timer::Timer(int intervalMs, bool enabled, std::function<void()> onTimer, QObject* parent)
    : QObject(parent), onTimer_(std::move(onTimer)) {
    timer_.setTimerType(Qt::PreciseTimer);
    if (intervalMs < ShortIntervalMs) {
        shortenTimerSlack();
    }
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { onTimer_(); });
    setEnabled(enabled);
}

void Timer::setEnabled(bool enabled) {
    if (enabled == timer_.isActive()) {
        return;
    }
    if (enabled) {
        timer_.start();
    } else {
        timer_.stop();
    }
}

}  // namespace virlok
