#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "image/image_choice.h"
#include "image/placeholder_image.h"

namespace virlok::test {

// Bytes written to a file as they are: a firmware image for `--image`, a report descriptor.
inline void writeBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The placeholder image, made here: a build with a real image carries none.
inline std::vector<std::uint8_t> placeholderImage() {
    PlaceholderSequence sequence;
    std::vector<std::uint8_t> bytes(ImageSize);
    for (std::uint8_t& byte : bytes) {
        byte = sequence.next();
    }
    return bytes;
}

// An image the program takes for real firmware, for devices it takes for real ones: the
// placeholder with its first byte changed.
inline std::vector<std::uint8_t> notPlaceholderImage() {
    std::vector<std::uint8_t> bytes = placeholderImage();
    bytes.front() ^= 0xFF;
    return bytes;
}

// What a build without a real image and without a system image chooses: the placeholder. The
// bytes must outlive the choice.
inline FirmwareChoice placeholderChoice(const std::vector<std::uint8_t>& placeholder) {
    return FirmwareChoice::resolve(
        {.file = {},
         .builtIn = std::span<const std::uint8_t, ImageSize>(placeholder.data(), ImageSize),
         .builtInIsPlaceholder = true,
         .systemFiles = {}});
}

}  // namespace virlok::test
