#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "update/firmware_image.h"

namespace virlok::test {

// Bytes written to a file as they are: a firmware image for `--image`, a report descriptor.
inline void writeBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// An image the program takes for real firmware, for devices it takes for real ones: the
// placeholder with its first byte changed.
inline std::vector<std::uint8_t> notPlaceholderImage() {
    const auto placeholder = FirmwareImage();
    std::vector<std::uint8_t> bytes(placeholder.begin(), placeholder.end());
    bytes.front() ^= 0xFF;
    return bytes;
}

}  // namespace virlok::test
