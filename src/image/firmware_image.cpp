/*
 * Gives the image symbol linked into the program a compile-time length, and answers from a build
 * macro whether it is the placeholder.
 */
#include "image/firmware_image.h"

extern "C" const std::uint8_t virlok_firmware_image[];

namespace virlok {

std::span<const std::uint8_t, ImageSize> FirmwareImage() {
    return std::span<const std::uint8_t, ImageSize>(virlok_firmware_image, ImageSize);
}

bool firmwareImageIsPlaceholder() {
#ifdef VIRLOK_IMAGE_IS_PLACEHOLDER
    return true;
#else
    return false;
#endif
}

}  // namespace virlok
