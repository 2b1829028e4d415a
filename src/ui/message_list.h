#pragma once

#include <QListWidget>
#include <QStringList>

namespace virlok {

// The message list: lines in the order they were added, without limit until cleared. A new
// line does not move the view, and a line wider than the list is cut at its edge.
class MessageList : public QListWidget {
    Q_OBJECT
public:
    explicit MessageList(QWidget* parent = nullptr);

    void append(const QString& line);
    void clearLines();
    QStringList lines() const;
};

}  // namespace virlok
