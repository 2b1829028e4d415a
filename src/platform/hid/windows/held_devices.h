#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/hid/windows/usb_ids.h"

namespace virlok {

// The devices this process has open for feature transfers, by interface path, with the vendor
// and product known when each was opened. A scan asks nothing of them: every request to a device
// being updated would come between the update's own.
//
// Marks the device at `path` held for as long as the object lives. Thread-safe: every session
// and command-line thread opens its own devices.
class HeldDevice {
public:
    HeldDevice(std::wstring_view path, UsbIds ids);
    ~HeldDevice();
    HeldDevice(const HeldDevice&) = delete;
    HeldDevice& operator=(const HeldDevice&) = delete;

private:
    std::wstring key_;
};

// The vendor and product of the device at `path` if this process holds it; nullopt otherwise.
std::optional<UsbIds> heldDeviceIds(std::wstring_view path);

}  // namespace virlok
