#include "ui/focus_navigation.h"

#include <QKeyEvent>
#include <algorithm>

namespace virlok {

ArrowKeyNavigation::ArrowKeyNavigation(std::vector<QWidget*> tabOrder, QObject* parent)
    : QObject(parent), tabOrder_(std::move(tabOrder)) {}

QWidget* ArrowKeyNavigation::neighbour(QWidget* from, bool forward) const {
    const auto found = std::find(tabOrder_.begin(), tabOrder_.end(), from);
    if (found == tabOrder_.end()) {
        return from;
    }
    const auto count = static_cast<std::ptrdiff_t>(tabOrder_.size());
    std::ptrdiff_t index = found - tabOrder_.begin();
    for (std::ptrdiff_t step = 1; step < count; ++step) {
        index = (index + (forward ? 1 : count - 1)) % count;
        QWidget* candidate = tabOrder_[static_cast<std::size_t>(index)];
        if (!candidate->isHidden() && candidate->isEnabled()) {
            return candidate;
        }
    }
    return from;
}

bool ArrowKeyNavigation::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & Qt::AltModifier) {
        return false;
    }
    bool forward = false;
    switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            forward = false;
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            forward = true;
            break;
        default:
            return false;
    }
    // A child that cannot use an arrow key (the list on its first or last line) passes it up
    // to its parent: that key belongs to the child, and must not walk the focus on to a button
    // that nobody sees.
    auto* from = qobject_cast<QWidget*>(watched);
    if (from == nullptr || !from->hasFocus()) {
        return false;
    }
    neighbour(from, forward)->setFocus(Qt::OtherFocusReason);
    return true;
}

}  // namespace virlok
