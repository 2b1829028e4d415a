/*
 * Holds an action back until a window's first paint event or a timer, whichever comes first. Both
 * routes end in run(), which disarms the other one before it calls the action.
 */
#include "app/after_first_paint.h"

#include <QEvent>
#include <QWidget>
#include <utility>

namespace virlok {

AfterFirstPaint::AfterFirstPaint(QWidget& window, int limitMs, std::function<void()> action)
    : window_(window), action_(std::move(action)) {
    window_.installEventFilter(this);
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, &AfterFirstPaint::run);
    limit_.start(limitMs);
}

bool AfterFirstPaint::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Paint) {
        window_.removeEventFilter(this);
        // Queued: the paint is only on the screen once the window's paint has been flushed.
        QMetaObject::invokeMethod(this, &AfterFirstPaint::run, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void AfterFirstPaint::run() {
    limit_.stop();
    window_.removeEventFilter(this);
    if (action_) {
        // The member is emptied before the call, so an event loop nested inside the action cannot
        // run it twice.
        std::exchange(action_, nullptr)();
    }
}

}  // namespace virlok
