#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace virlok {

// The options the update harnesses share: the device's time per transfer and the number of
// runs. Takes argv[index] (and its value, moving index past it) when it is one of them.
inline bool takeSharedOption(int argc, char** argv, int& index, int& latencyUs, int& runs) {
    const bool hasValue = index + 1 < argc;
    if (std::strcmp(argv[index], "--latency-us") == 0 && hasValue) {
        latencyUs = std::atoi(argv[++index]);
        return true;
    }
    if (std::strcmp(argv[index], "--runs") == 0 && hasValue) {
        runs = std::max(1, std::atoi(argv[++index]));
        return true;
    }
    return false;
}

}  // namespace virlok
