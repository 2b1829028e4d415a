#include "ui/message_list.h"

#include <QAccessible>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

#include "ui/message_log.h"

namespace virlok {

namespace {

// The list's lines are 14 pixels high, ten to the visible list, whatever the font's own line
// height comes to.
constexpr int LineHeight = 14;

class FixedLineHeight final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(LineHeight);
        return size;
    }
};

}  // namespace

MessageList::MessageList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTextElideMode(Qt::ElideNone);
    setWordWrap(false);
    setUniformItemSizes(true);
    setItemDelegate(new FixedLineHeight(this));
}

void MessageList::append(const QString& line) {
    addLine(new QListWidgetItem(line));
    logMessageLine(line);
}

void MessageList::appendFitted(const QString& line) {
    auto* item = new QListWidgetItem(fontMetrics().elidedText(line, Qt::ElideMiddle, lineRoom()));
    item->setToolTip(line);
    addLine(item);
    logMessageLine(line);
}

// Qt's list view tells assistive technology nothing when its rows change; a line is one of the
// list's children there, and a new child is what a screen reader announces.
void MessageList::addLine(QListWidgetItem* item) {
    addItem(item);
    if (QAccessible::isActive()) {
        QAccessibleEvent added(this, QAccessible::ObjectCreated);
        added.setChild(count() - 1);
        QAccessible::updateAccessibility(&added);
    }
}

int MessageList::lineRoom() const {
    // The item's own margins take their share too.
    return contentsRect().width() - verticalScrollBar()->sizeHint().width() -
           2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin);
}

void MessageList::clearLines() {
    if (QAccessible::isActive()) {
        for (int row = count() - 1; row >= 0; --row) {
            QAccessibleEvent removed(this, QAccessible::ObjectDestroyed);
            removed.setChild(row);
            QAccessible::updateAccessibility(&removed);
        }
    }
    clear();
}

QStringList MessageList::lines() const {
    QStringList result;
    result.reserve(count());
    for (int row = 0; row < count(); ++row) {
        result.append(item(row)->text());
    }
    return result;
}

}  // namespace virlok
