#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/hid/hid_backend.h"

namespace virlok {

// The HID device interfaces present now, in the system's order: path, vendor, product and
// product name, and the identity of the device node behind each.
std::vector<HidDeviceInfo> presentHidDevices();

// The identity of the device now behind `path`; nullopt when no present device has the path.
std::optional<std::string> presentIdentity(const std::string& path);

}  // namespace virlok
