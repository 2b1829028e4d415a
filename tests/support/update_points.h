#pragma once

#include "protocol/image_block.h"

namespace virlok::test {

// Where an update stands, counted in the device's transfers (a set and a get per exchange):
// the marker 0x88, 0x13 and the erase first, then the blocks of each burst. Counts on every
// exchange going through at the first try.
inline constexpr int TransfersPerBurst = 2 * ImageSize / BlockSize / BurstsPerImage;

// The transfer that ends the `bursts`-th burst; 0: the one that ends the erase.
constexpr int transfersThroughBurst(int bursts) {
    constexpr int MarkerPrepareAndErase = 6;
    return MarkerPrepareAndErase + bursts * TransfersPerBurst;
}

}  // namespace virlok::test
