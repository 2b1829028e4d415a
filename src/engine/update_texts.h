#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "platform/companion.h"

namespace virlok {

inline const QString UpdateLabelText = QStringLiteral("Обновление прошивки");
inline const QString EraseSucceededLine = QStringLiteral("Очистка успешно");
inline const QString EraseFailedLine = QStringLiteral("Сбой очистки");
inline const QString SumMismatchBoxText = QStringLiteral("Сбой записи 1 ");
inline const QString UpdateSucceededLine = QStringLiteral("Прошивка успешно");
inline const QString UpdateStoppedLine = QStringLiteral("Прошивка прервана");
inline const QString ServiceRefusedLine =
    QStringLiteral("Идёт обновление прошивки: команда обслуживания не отправлена");
inline const QString CompanionAliveLine =
    QStringLiteral("Обновление не начато: программа Lumetra.exe не завершилась");
// Another user's measuring program, which this one may not end: said, and no reason to refuse.
inline QString foreignCompanionLine(const std::vector<ForeignCompanion>& others) {
    QStringList processes;
    for (const ForeignCompanion& other : others) {
        processes << QStringLiteral("процесс %1, %2")
                         .arg(other.pid)
                         .arg(QString::fromStdString(other.owner));
    }
    return QStringLiteral("Программа Lumetra.exe другого пользователя оставлена работать (") +
           processes.join(QStringLiteral("; ")) +
           QStringLiteral("): завершить её может только её владелец");
}
// Why an update ended or did not start, as the history records it.
inline const std::string BatteryNotConfirmedReason =
    "батарея разряжена или не прочитана, обновление не подтверждено";
inline const std::string OlderImageNotConfirmedReason =
    "образ прошивки старше прошивки устройства, запись не подтверждена";
inline const std::string BlockSumMismatchReason = "контрольная сумма блока не совпала";
// The question before an image older than the device's firmware is written; `why` says how.
inline QString olderImageQuestion(const std::string& why) {
    QString text = QString::fromStdString(why);
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    return text + QStringLiteral(". Записать его всё равно?");
}
inline const QString PlaceholderRefusedLine =
    QStringLiteral("Обновление невозможно: в программу не встроен образ прошивки");

}  // namespace virlok
