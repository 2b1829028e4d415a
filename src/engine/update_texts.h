#pragma once

#include <QString>
#include <string>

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
