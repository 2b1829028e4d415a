#pragma once

#include <QString>

#include "engine/status_monitor.h"

namespace virlok {

// Whether a device's battery lets an update start. A device that browns out half-way through
// the writing waits for a whole update again; a battery that could not be read says nothing
// either way, so it is no reason to go ahead.
enum class BatteryCheck { Enough, Low, Unread };

// What a low or unread battery comes to where nobody is there to be asked: the update is
// refused, or it goes on as the user said beforehand.
enum class LowBattery { Refuse, GoOn };

inline BatteryCheck checkBattery(const PollReading& reading) {
    if (!reading.battery) {
        return BatteryCheck::Unread;
    }
    return reading.battery->low ? BatteryCheck::Low : BatteryCheck::Enough;
}

// What an update asks before it starts on a low or unread battery, naming the voltage and the
// least it needs.
inline QString batteryQuestion(BatteryCheck check, const PollReading& reading) {
    const QString least = QString::number(static_cast<int>(LowBatteryMillivolts)) + " мВ";
    const QString state =
        check == BatteryCheck::Low
            ? "Батарея Вирлок-18 разряжена: " + QString::number(reading.battery->shownMillivolts) +
                  " мВ"
            : QStringLiteral("Напряжение батареи Вирлок-18 не прочитано");
    return state + ", а для обновления нужно не меньше " + least +
           ". Если питание пропадёт во время записи, устройство останется без рабочей "
           "прошивки.\n\nОбновить прошивку всё равно?";
}

}  // namespace virlok
