#pragma once

#include <optional>

#include "platform/hid/windows/hid_dll.h"

namespace virlok {

// The report lengths of an open device, each counting the report ID byte; nullopt when the
// system cannot parse its descriptor.
std::optional<HIDP_CAPS> readCapabilities(HANDLE device);

}  // namespace virlok
