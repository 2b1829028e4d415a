#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/hid/hid_backend.h"

namespace virlok {

// The HID device interfaces present now, in the system's order: path, vendor and product, and
// the identity of the plug-in behind each (listed_interface.h). Opens only a device whose IDs
// the system's records do not name and that this process does not hold, and asks the device
// nothing: no product name.
std::vector<HidDeviceInfo> presentHidDevices();

// The identity of the plug-in now behind `path`; nullopt when no present device has the path.
std::optional<std::string> presentIdentity(const std::string& path);

}  // namespace virlok
