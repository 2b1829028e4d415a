#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/update_image.h"
#include "image/firmware_image.h"
#include "image/image_signature.h"
#include "image/trusted_keys.h"
#include "protocol/image_block.h"

namespace virlok {

// Where the image an update sends came from.
enum class ImageSource {
    // Named at start with `--image FILE`.
    File,
    // Firmware built into the program.
    BuiltIn,
    // A file in the system's firmware location (systemImageFiles()), filled by a firmware
    // package or an administrator.
    System,
    // The build's placeholder: nothing else was found. Only a simulated device may get it.
    Placeholder,
};

// The system's firmware location, in the order it is looked at: the administrator's copy under
// /usr/local first, then the one a distribution's firmware package installs under /usr.
std::vector<std::string> systemImageFiles();

// Where FirmwareChoice::resolve looks. The defaults are this build's and this system's; tests
// give their own.
struct ImageSources {
    std::optional<std::string> file;
    std::span<const std::uint8_t, ImageSize> builtIn = FirmwareImage();
    bool builtInIsPlaceholder = firmwareImageIsPlaceholder();
    std::vector<std::string> systemFiles = systemImageFiles();
    // The keys a file's signature is checked against (the built-in image needs none).
    TrustSources trust = {};
    // `--allow-unsigned`: a file without a good signature is let through, and said to be.
    bool allowUnsigned = false;
};

// The firmware image an update sends: a file named at start, the one built into the program,
// or one from the system's firmware location. Knows where it came from, whether it is the
// placeholder and its SHA-256, so that a service technician can tell which firmware a device
// gets.
class FirmwareChoice {
public:
    // In this order: the file named at start, real firmware built into the program, the first
    // file present in the system's location, the placeholder. A file named at start or present
    // in the system's location that will not do is refused (VirlokError), not passed over.
    static FirmwareChoice resolve(const ImageSources& sources);
    // The image built into the program, whatever it is.
    static FirmwareChoice builtIn();
    // Reads and checks the file (image_file.h): a regular file of exactly ImageSize bytes, not
    // the placeholder. Throws VirlokError with a message that names the file and what is wrong.
    // Its signature is checked against the keys `rules` gives (trust, allowUnsigned): one that
    // does not hold makes a choice that carries its refusal (refusal()), which every face's
    // update then gives, sending nothing.
    static FirmwareChoice fromFile(const std::string& path, const ImageSources& rules = {},
                                   ImageSource source = ImageSource::File);

    std::span<const std::uint8_t, ImageSize> bytes() const { return bytes_; }
    // What the engine is given to send, with what it needs to know of it.
    UpdateImage forUpdate() const;
    ImageSource source() const { return source_; }
    // The file it was read from; empty for a built-in image.
    const std::string& path() const { return path_; }
    // Only a simulated device may be given the placeholder.
    bool isPlaceholder() const { return source_ == ImageSource::Placeholder; }
    // The first 12 hex digits of the image's SHA-256, worked out at each call: it is asked for
    // once or twice, and the window's start need not wait for it.
    std::string sha256Prefix() const;
    // One line for standard error and `--version`: which image is in use and where it came from.
    std::string describe() const;
    // Where it came from, in a few words that fit the window's message list.
    std::string sourceWords() const;

    // What its signature came to; none of it for the built-in image and the placeholder, which
    // are the program's own.
    const std::optional<ImageRefusal>& refusal() const { return signature_->refusal; }
    const std::optional<std::string>& version() const { return signature_->version; }
    const std::optional<std::string>& signer() const { return signature_->signer; }
    bool unsignedAllowed() const { return signature_->unsignedAllowed; }
    // Keys and files passed over, an image let through unsigned: one line each, for standard
    // error or the window's list.
    const std::vector<std::string>& notes() const { return signature_->notes; }
    // Its signature in a few words: the version and the signer's key, none, or why it is
    // refused; empty for the program's own image.
    std::string signatureWords() const;

private:
    FirmwareChoice(std::span<const std::uint8_t, ImageSize> bytes, std::string path,
                   ImageSource source, std::shared_ptr<const std::vector<std::uint8_t>> owned);

    std::shared_ptr<const std::vector<std::uint8_t>> owned_;
    std::span<const std::uint8_t, ImageSize> bytes_;
    std::string path_;
    ImageSource source_;
    std::shared_ptr<const SignatureVerdict> signature_;
};

// Whether the bytes are the placeholder image the build generates.
bool isPlaceholderImage(std::span<const std::uint8_t> bytes);

}  // namespace virlok
