#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace virlok {

// A timer as the window's handlers and the session's poll expect it: switching it on starts a
// fresh interval, switching it on while on changes nothing, a timer switched off in its own tick
// does not tick again, and missed ticks are not made up. Short intervals tick at their rate. The
// pauses between an update's bursts are no timer's: the session's thread sleeps through them
// (precise_sleep.h).
class Timer : public QObject {
    Q_OBJECT
public:
    Timer(int intervalMs, bool enabled, std::function<void()> onTimer, QObject* parent = nullptr);
    ~Timer() override;

    void setEnabled(bool enabled);
    bool enabled() const;
    int interval() const;

private:
    // What makes the ticks: the system's own timer where one is at hand (see CMakeLists.txt).
    struct Ticker;
    std::unique_ptr<Ticker> ticker_;
};

}  // namespace virlok
