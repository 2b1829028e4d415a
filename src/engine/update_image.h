#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace virlok {

// The image an update sends, as the image layer chose and checked it: its bytes, exactly the
// image window's size, and whether they are the build's placeholder, which the engine sends
// only to a simulated device.
struct UpdateImage {
    std::span<const std::uint8_t> bytes;
    // Taken for the placeholder unless said otherwise: never sent to a real device.
    bool placeholder = true;
    // Where the bytes came from, as the history records it: "built-in", "file", "system" or
    // "placeholder", and the file they were read from.
    std::string origin = "placeholder";
    std::string path = {};
    // Whatever holds the bytes, where they are not the program's own: shared by every session
    // that may send them, so that a session left running by a face that went keeps them.
    std::shared_ptr<const void> owner = nullptr;
};

// The SHA-256 of an image's bytes, in hexadecimal: how the history and a technician tell one
// image from another.
std::string sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace virlok
