#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/update_image.h"
#include "image/trusted_keys.h"

namespace virlok {

// What the signed manifest of an image says: the trusted comment of its signature, words of
// `key=value` between blanks. `model`, `version` and `size` are this program's; any other word
// is left for whoever wrote it.
struct Manifest {
    std::optional<std::string> model;
    std::optional<std::string> version;
    std::optional<std::string> size;
};
// Throws VirlokError for a key given twice, which no reader could take one way.
Manifest parseManifest(std::string_view trustedComment);

// What an image file's signature comes to.
struct SignatureVerdict {
    // Set when the image may go to no device.
    std::optional<ImageRefusal> refusal;
    // Where the signature holds: the manifest's version and the signer's key ID.
    std::optional<std::string> version;
    std::optional<std::string> signer;
    // Let through without a good signature, as asked.
    bool unsignedAllowed = false;
    // What the standard error or the window's list is told: keys and files passed over, and
    // an image let through unsigned.
    std::vector<std::string> notes;
};

// Checks the signature `path` + ".minisig" of the image `bytes` read from `path`: minisign's
// format, Ed25519 over the file (Ed) or over its BLAKE2b-512 (ED), and the global signature
// over the trusted comment; the signer's key ID among the trusted keys and not revoked; the
// manifest naming model 18, a version and this image's size. With `allowUnsigned` a missing or
// failing signature, or one by a key that is not trusted, lets the image through unsigned, and
// says so; a good signature's manifest still has to be this device's.
SignatureVerdict checkImageSignature(const std::string& path, std::span<const std::uint8_t> bytes,
                                     const TrustSources& sources, bool allowUnsigned);

}  // namespace virlok
