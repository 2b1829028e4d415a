#pragma once

#include <cstdint>

namespace virlok {

// The placeholder image: a fixed pseudo-random sequence, so that every build carries the same
// bytes, every block has its own sum, and the program can tell the placeholder from firmware.
class PlaceholderSequence {
public:
    std::uint8_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<std::uint8_t>(state_ >> 24);
    }

private:
    std::uint32_t state_ = 0x5649524Cu;
};

}  // namespace virlok
