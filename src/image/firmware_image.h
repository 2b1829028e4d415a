#pragma once

#include <cstdint>
#include <span>

#include "protocol/image_block.h"

namespace virlok {

// The firmware image carried inside the program, sent byte for byte as stored.
std::span<const std::uint8_t, ImageSize> FirmwareImage();

// Whether the build carries the placeholder instead of firmware (no image was given to it).
bool firmwareImageIsPlaceholder();

}  // namespace virlok
