#include <sys/timerfd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/error.h"
#include "platform/timer.h"
#include "platform/unique_fd.h"

// The event loop rounds what is left of a wait for its own timers up to a whole millisecond,
// after whatever ran inside the interval. The kernel's timer ends each interval on time.

namespace virlok {

namespace {

UniqueFd createTimerFd() {
    UniqueFd fd(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!fd) {
        throw VirlokError(std::string("Не удалось создать таймер: ") + std::strerror(errno));
    }
    return fd;
}

timespec durationOf(int ms) {
    return {.tv_sec = ms / 1000, .tv_nsec = static_cast<long>(ms % 1000) * 1000000};
}

}  // namespace

struct Timer::Ticker {
    explicit Ticker(int intervalMs)
        : fd(createTimerFd()), notifier(fd.get(), QSocketNotifier::Read), interval(intervalMs) {}

    // Arms the timer for a fresh interval, or disarms it. Either way the kernel forgets the
    // ticks not yet read, so a timer switched off does not tick once more.
    void arm(bool on) {
        // A zero interval would disarm it: the shortest the kernel keeps is one nanosecond.
        const timespec period = interval > 0 ? durationOf(interval) : timespec{0, 1};
        const itimerspec setting{.it_interval = on ? period : timespec{},
                                 .it_value = on ? period : timespec{}};
        timerfd_settime(fd.get(), 0, &setting, nullptr);
        enabled = on;
    }

    // Whether the timer has ticked since it was last read or armed; ticks it missed count once.
    bool takeTick() const {
        std::uint64_t ticks = 0;
        return ::read(fd.get(), &ticks, sizeof ticks) == sizeof ticks && ticks > 0;
    }

    UniqueFd fd;
    QSocketNotifier notifier;
    int interval;
    bool enabled = false;
};

Timer::Timer(int intervalMs, bool enabled, std::function<void()> onTimer, QObject* parent)
    : QObject(parent), ticker_(std::make_unique<Ticker>(intervalMs)) {
    connect(&ticker_->notifier, &QSocketNotifier::activated, this,
            [this, onTimer = std::move(onTimer)] {
                // Read first: a tick that opens a box runs the event loop inside it.
                if (ticker_->takeTick() && ticker_->enabled) {
                    onTimer();
                }
            });
    setEnabled(enabled);
}

Timer::~Timer() = default;

void Timer::setEnabled(bool enabled) {
    if (enabled != ticker_->enabled) {
        ticker_->arm(enabled);
    }
}

bool Timer::enabled() const {
    return ticker_->enabled;
}

int Timer::interval() const {
    return ticker_->interval;
}

}  // namespace virlok
