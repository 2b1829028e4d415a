#pragma once

#include <functional>

#include "engine/device_session.h"
#include "platform/hid/hid_controller.h"

namespace virlok {

// Runs one of the controller's events; an error it lets pass goes to the face's default report.
using GuardedEvent = std::function<void(const std::function<void()>& event)>;

// Hands the controller's events to the session's connection tracking, each through `guarded`:
// arrivals, removals and changes, devices that could not be made, the devices an enumeration
// lists and reserves, and input reports (told at once as they arrive, then handed over).
void trackDevices(HidController& devices, DeviceSession& session, GuardedEvent guarded);

}  // namespace virlok
