#pragma once

#include <string>
#include <vector>

namespace virlok::cli {

// The command line on the system's HID devices, the real instance lock, the terminal and the
// signals; returns the exit code.
int runSystemCommandLine(const std::vector<std::string>& arguments);

}  // namespace virlok::cli
