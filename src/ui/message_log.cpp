#include "ui/message_log.h"

#include <cstdio>

namespace virlok {

QString loggedMessageLine(const QDateTime& when, const QString& line) {
    return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) + line + QLatin1Char('\n');
}

void logMessageLine(const QString& line) {
    const QByteArray text = loggedMessageLine(QDateTime::currentDateTime(), line).toUtf8();
    // One write per line keeps lines whole when other output shares the stream.
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
}

}  // namespace virlok
