#pragma once

#include <memory>
#include <string>

#include "platform/hid/feature_device.h"
#include "platform/hid/hid_backend.h"

namespace virlok {

// Opens the device at `path` for feature transfers, as the one handle that may exchange them
// (share_modes.h); nullptr and the reason when that fails.
std::unique_ptr<FeatureDevice> openFeatureConnection(const std::string& path, OpenFailure& failure);

}  // namespace virlok
