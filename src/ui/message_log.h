#pragma once

#include <QDateTime>
#include <QString>

namespace virlok {

// Every line of the message list also goes to standard error, so that a desktop session's
// journal keeps the history of an update after the window is gone.
void logMessageLine(const QString& line);

// The line as standard error gets it: local time to the millisecond, then the line.
QString loggedMessageLine(const QDateTime& when, const QString& line);

}  // namespace virlok
