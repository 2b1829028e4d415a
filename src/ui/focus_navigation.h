#pragma once

#include <QObject>
#include <QWidget>
#include <vector>

namespace virlok {

// Dialog-style arrow keys: Left and Up move the focus to the previous control of the same
// parent in tab order, Right and Down to the next, wrapping round, tab stop or not, skipping
// hidden and disabled controls. Installed on the controls that do not use the arrows
// themselves; the edit field and the list keep them.
class ArrowKeyNavigation : public QObject {
    Q_OBJECT
public:
    ArrowKeyNavigation(std::vector<QWidget*> tabOrder, QObject* parent);

    // The control that an arrow key moves the focus to from `from`; `from` itself when no
    // other control can take it.
    QWidget* neighbour(QWidget* from, bool forward) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QWidget*> tabOrder_;
};

}  // namespace virlok
