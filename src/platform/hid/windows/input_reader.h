#pragma once

#include <memory>
#include <string>

#include "platform/hid/hid_backend.h"

namespace virlok {

// Reads the input reports of the device at `path` on a thread of its own, through a handle of
// its own; nullptr when the device cannot be opened for reading or has no input reports.
std::unique_ptr<HidInputReader> startInputReader(const std::string& path,
                                                 InputReportHandler onReport);

}  // namespace virlok
