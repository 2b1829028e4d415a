#pragma once

#include <QListWidget>
#include <QStringList>

namespace virlok {

// The message list: lines in the order they were added, without limit until cleared. A new
// line does not move the view, and a line wider than the list is cut at its edge. Assistive
// technology is told of every line added and removed, so that a screen reader can announce the
// program's messages as they come.
class MessageList : public QListWidget {
    Q_OBJECT
public:
    explicit MessageList(QWidget* parent = nullptr);

    void append(const QString& line);
    // A line that may be wider than the list (a file's path): shown shortened in its middle to
    // the list's width, whole in its tooltip and on standard error.
    void appendFitted(const QString& line);
    // The width a line has to be shown whole: inside the frame, beside a vertical scroll bar
    // (the list gets one once it is full), whether the list is shown yet or not.
    int lineRoom() const;
    void clearLines();
    QStringList lines() const;

private:
    void addLine(QListWidgetItem* item);
};

}  // namespace virlok
