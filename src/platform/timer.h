#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace virlok {

// A window timer as the handlers expect it: switching it on starts a fresh interval,
// switching it on while on changes nothing, a timer switched off in its own tick does not
// tick again, and missed ticks are not made up. Short intervals tick at their rate.
class Timer : public QObject {
    Q_OBJECT
public:
    Timer(int intervalMs, bool enabled, std::function<void()> onTimer, QObject* parent = nullptr);

    void setEnabled(bool enabled);
    bool enabled() const { return timer_.isActive(); }
    int interval() const { return timer_.interval(); }

private:
    QTimer timer_;
    std::function<void()> onTimer_;
};

}  // namespace virlok
