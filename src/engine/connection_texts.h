#pragma once

#include <QString>

namespace virlok {

// The firmware version that the window titles name.
inline const QString FirmwareVersionText = QStringLiteral("I1.08");
inline const QString ModelNumberText = QStringLiteral("18");

inline const QString AccessDeniedLine =
    QStringLiteral("Нет доступа к Вирлок-18: установите правило udev 70-virlok.rules");

// Another program, of this user or another, works with the device: it is left alone.
inline QString busyLine(const QString& node) {
    return "Вирлок-18 " + node + " занят другой программой";
}

inline QString deviceTitle(const QString& modelText) {
    return "Прошивка версии " + FirmwareVersionText + " для Вирлок-" + modelText;
}
inline QString connectedLine(const QString& modelText) {
    return "Вирлок-" + modelText + " подключен";
}
inline QString disconnectedLine(const QString& modelText) {
    return "Вирлок-" + modelText + " отключен";
}

}  // namespace virlok
