#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "update/image_block.h"

namespace virlok {

// The firmware image an update sends: the one built into the program, or a file named at
// start. Knows where it came from, whether it is the placeholder and its SHA-256, so that a
// service technician can tell which firmware a device gets.
class FirmwareChoice {
public:
    static FirmwareChoice builtIn();
    // Reads and checks the file: readable, exactly ImageSize bytes, not the placeholder.
    // Throws VirlokError with a message that names the file (and the sizes when they differ).
    static FirmwareChoice fromFile(const std::string& path);

    std::span<const std::uint8_t, ImageSize> bytes() const { return bytes_; }
    // Only a simulated device may be given the placeholder.
    bool isPlaceholder() const { return placeholder_; }
    // The first 12 hex digits of the image's SHA-256, worked out at each call: it is asked for
    // once or twice, and the window's start need not wait for it.
    std::string sha256Prefix() const;
    // One line for the message list: which image is in use and where it came from.
    std::string describe() const;

private:
    FirmwareChoice(std::span<const std::uint8_t, ImageSize> bytes, std::string path,
                   bool placeholder, std::shared_ptr<const std::vector<std::uint8_t>> owned);

    std::shared_ptr<const std::vector<std::uint8_t>> owned_;
    std::span<const std::uint8_t, ImageSize> bytes_;
    std::string path_;
    bool placeholder_;
};

// Whether the bytes are the placeholder image the build generates.
bool isPlaceholderImage(std::span<const std::uint8_t> bytes);

}  // namespace virlok
