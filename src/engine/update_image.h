#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/update_outcome.h"

namespace virlok {

// Why no device may be given an image, as the image layer found it (its signature, the keys it
// was signed with, its signed manifest): the outcome names the refusal, `reason` says it to the
// user, naming the file and, where there is one, the signer's key ID.
struct ImageRefusal {
    UpdateOutcome outcome;
    std::string reason;
};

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
    // The firmware's version as the image's signed manifest gives it, and the ID of the key
    // that signed it (as minisign prints it); none for an image that is not signed: the
    // program's own, the placeholder, or one a developer let through unsigned.
    std::optional<std::string> version = {};
    std::optional<std::string> signer = {};
    // Let through without a good signature, as a developer asked (`--allow-unsigned`): the
    // history says so.
    bool unsignedAllowed = false;
    // Set when no device may be given it; sent to none, whichever face asks.
    std::optional<ImageRefusal> refusal = {};
};

// The SHA-256 of an image's bytes, in hexadecimal: how the history and a technician tell one
// image from another.
std::string sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace virlok
