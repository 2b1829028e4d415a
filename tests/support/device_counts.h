#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "sim/virlok_device.h"

namespace virlok::test {

// How many requests of one command reached the device since its log was last cleared.
inline std::size_t countOf(const VirlokDevice& device, std::uint8_t command) {
    const auto commands = device.commands();
    return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), command));
}

}  // namespace virlok::test
