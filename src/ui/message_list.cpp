#include "ui/message_list.h"

#include "ui/message_log.h"

namespace virlok {

MessageList::MessageList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTextElideMode(Qt::ElideNone);
    setWordWrap(false);
    setUniformItemSizes(true);
}

void MessageList::append(const QString& line) {
    addItem(line);
    LogMessageLine(line);
}

void MessageList::clearLines() {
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
