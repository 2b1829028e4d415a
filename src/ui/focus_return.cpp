#include "ui/focus_return.h"

#include <QFocusEvent>
#include <utility>

namespace virlok {

FocusReturn::FocusReturn(QWidget* control) : QObject(control), control_(control) {
    control_->installEventFilter(this);
}

bool FocusReturn::eventFilter(QObject* /*watched*/, QEvent* event) {
    switch (event->type()) {
        case QEvent::FocusIn:
            owed_ = true;
            break;
        case QEvent::FocusOut: {
            // Qt disables the control before it takes the focus away; the window going to the
            // background or a menu opening keeps the focus on it.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            owed_ = !control_->isEnabled() || reason == Qt::ActiveWindowFocusReason ||
                    reason == Qt::PopupFocusReason;
            break;
        }
        case QEvent::EnabledChange:
            if (control_->isEnabled() && std::exchange(owed_, false) &&
                control_->window()->focusWidget() == nullptr) {
                control_->setFocus(Qt::OtherFocusReason);
            }
            break;
        default:
            break;
    }
    return false;
}

}  // namespace virlok
