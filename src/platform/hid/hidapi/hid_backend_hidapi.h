#pragma once

#include <filesystem>
#include <memory>

#include "platform/hid/hid_backend.h"

namespace virlok {

struct HidapiBackendOptions {
    // Where the report descriptors are read from: <sysfsRoot>/class/hidraw/<node>/device/.
    std::filesystem::path sysfsRoot = "/sys";
    // Without udev the program sees only the start-up scan.
    bool watchUdev = true;
};

// The system's HID devices through hidapi over hidraw, with udev telling of changes.
std::unique_ptr<HidBackend> makeHidapiBackend(HidapiBackendOptions options = {});

}  // namespace virlok
