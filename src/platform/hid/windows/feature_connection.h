#pragma once

#include <memory>
#include <string>

#include "platform/hid/feature_device.h"
#include "platform/hid/hid_backend.h"

namespace virlok {

// Opens the listed device for feature transfers, as the one handle that may exchange them
// (share_modes.h), and holds it for the process (held_devices.h) while the handle is open;
// nullptr and the reason when that fails. A transfer gives up after FeatureTransferLimit.
std::unique_ptr<FeatureDevice> openFeatureConnection(const HidDeviceInfo& device,
                                                     OpenFailure& failure);

}  // namespace virlok
