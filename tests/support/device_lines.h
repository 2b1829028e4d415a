#pragma once

#include <QString>

namespace virlok::test {

// The lines the window's message list shows of a Вирлок-18, written out as a user reads them:
// a test that took them from the program's own constants would pass with a wrong text.
inline const QString Connected = QStringLiteral("Вирлок-18 подключен");
inline const QString Disconnected = QStringLiteral("Вирлок-18 отключен");
inline const QString EraseOk = QStringLiteral("Очистка успешно");
inline const QString EraseFailed = QStringLiteral("Сбой очистки");
inline const QString Succeeded = QStringLiteral("Прошивка успешно");
inline const QString Stopped = QStringLiteral("Прошивка прервана");

}  // namespace virlok::test
