#pragma once

#include "monitor/status_monitor.h"

namespace virlok {

// Whether a device's battery lets an update start. A device that browns out half-way through
// the writing waits for a whole update again; a battery that could not be read says nothing
// either way, so it is no reason to go ahead.
enum class BatteryCheck { Enough, Low, Unread };

inline BatteryCheck checkBattery(const PollReading& reading) {
    if (!reading.battery) {
        return BatteryCheck::Unread;
    }
    return reading.battery->low ? BatteryCheck::Low : BatteryCheck::Enough;
}

}  // namespace virlok
