#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace virlok {

struct UsbIds {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    bool operator==(const UsbIds&) const = default;
};

// The vendor and product that a hardware ID ("HID\VID_FF4D&PID_F520&REV_0100"), an instance ID
// or an interface path ("\\?\hid#vid_ff4d&pid_f520#...") names, in either case; nullopt where
// it names none, as Bluetooth and I2C devices' IDs do not in this form.
std::optional<UsbIds> usbIdsIn(std::wstring_view name);

// The entries of a REG_MULTI_SZ block, up to its empty entry or its end, whichever comes
// first: a value the system stored without its final terminators loses nothing.
std::vector<std::wstring> multiStringEntries(std::wstring_view block);

}  // namespace virlok
