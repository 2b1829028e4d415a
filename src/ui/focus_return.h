#pragma once

#include <QObject>
#include <QWidget>

namespace virlok {

// Gives a control the keyboard focus back when it is enabled again after it lost the focus by
// being disabled, unless the user has put the focus on another control meanwhile. Qt leaves a
// window without a focused control when its only tab stop is disabled, so that Space and Enter
// do nothing until the user presses Tab.
class FocusReturn : public QObject {
public:
    explicit FocusReturn(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* control_;
    bool owed_ = false;
};

}  // namespace virlok
