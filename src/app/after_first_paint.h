#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class QWidget;

namespace virlok {

// Runs an action once, from the event loop, after the window's first paint: work that the user
// does not see need not make the window appear later. A window that is not painted within
// `limitMs` (one started minimised, say) gets its action then all the same.
class AfterFirstPaint final : public QObject {
public:
    AfterFirstPaint(QWidget& window, int limitMs, std::function<void()> action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void run();

    QWidget& window_;
    std::function<void()> action_;
    QTimer limit_;
};

}  // namespace virlok
