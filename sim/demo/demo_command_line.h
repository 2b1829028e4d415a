#pragma once

#include <string>
#include <vector>

namespace virlok {

// virlok-updater's command line on a simulated HID bus with a few simulated Вирлок-18 plugged
// in, so that every command can be tried without a device. Each run starts with the same
// devices: what an update writes lasts until the process ends. Returns the exit code.
int runDemoCommandLine(const std::vector<std::string>& arguments);

}  // namespace virlok
