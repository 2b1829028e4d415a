#pragma once

#include <optional>
#include <string_view>

#include "sim/virlok_device.h"

namespace virlok {

// The serial number as the window shows it, 24 hexadecimal digits with each byte's halves
// exchanged, turned back into the device's bytes; nothing unless it is exactly that.
std::optional<VirlokDevice::Serial> serialFromShownText(std::string_view text);

// Whether the device's program memory in the image window holds the image built into the
// program, byte for byte.
bool programMatchesImage(const VirlokDevice& device);

}  // namespace virlok
