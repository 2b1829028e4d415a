#include "platform/timer.h"

namespace virlok {

Timer::Timer(int intervalMs, bool enabled, std::function<void()> onTimer, QObject* parent)
    : QObject(parent), onTimer_(std::move(onTimer)) {
    timer_.setTimerType(Qt::PreciseTimer);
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
