/*
 * Fills a block write request and sums its bytes on the way, for comparison with the sum the
 * device answers.
 */
#include "protocol/image_block.h"

#include "protocol/commands.h"

namespace virlok {

std::uint16_t fillBlockRequest(Report& request, std::int32_t address,
                               std::span<const std::uint8_t, BlockSize> data, bool setArg4) {
    request[Arg1] = static_cast<std::uint8_t>(address >> 16 & 0xFF);
    request[Arg2] = static_cast<std::uint8_t>(address >> 8 & 0xFF);
    request[Arg3] = static_cast<std::uint8_t>(address & 0xFF);
    if (setArg4) {
        request[Arg4] = BlockArg4;
    }
    std::uint16_t sum = 0;
    // Arg4 counts even when it was not set here, with whatever value the buffer held. Address
    // 0x4010 with Arg4 0x19 starts the sum at 0 + 64 + 16 + 25 = 105.
    for (std::size_t i = Arg1; i <= Arg4; ++i) {
        sum = static_cast<std::uint16_t>(sum + request[i]);
    }
    for (std::size_t k = 0; k < DataSize; ++k) {
        request[Data(k)] = data[k];
        sum = static_cast<std::uint16_t>(sum + data[k]);
    }
    request[BlockMark] = BlockMarkValue;
    return sum;
}

}  // namespace virlok
