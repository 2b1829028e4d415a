#pragma once

#include <cstdint>
#include <span>

#include "protocol/report.h"

namespace virlok {

// The image window in device addresses and the transfer's pace.
inline constexpr std::int32_t ImageFirstAddress = 0x4000;
inline constexpr std::int32_t ImageEndAddress = 0x20000;
inline constexpr std::int32_t ImageSize = ImageEndAddress - ImageFirstAddress;
inline constexpr std::int32_t BlockSize = 16;
inline constexpr std::int32_t BurstsPerImage = 64;

// Puts the block at `address` into the request: the 24-bit address high byte first in
// Arg1..Arg3, Arg4 when the model asks for it, the 16 image bytes and the block mark. Returns
// the block sum, the 16-bit sum of request bytes 1..20.
std::uint16_t fillBlockRequest(Report& request, std::int32_t address,
                               std::span<const std::uint8_t, BlockSize> data, bool setArg4);

// The device's sum as the answer carries it: byte 1 low, byte 2 high.
inline std::uint16_t answeredSum(const Report& answer) {
    return static_cast<std::uint16_t>(answer[1] | answer[2] << 8);
}

}  // namespace virlok
