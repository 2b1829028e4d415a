/*
 * Picks the firmware image an update sends: from a named file, the program itself, a system
 * directory or, failing these, the placeholder. resolve() settles the source, and fromFile() reads
 * a file once, turns away placeholder bytes and attaches the signature verdict. The resulting
 * FirmwareChoice keeps the bytes with whatever owns them, and forUpdate() hands both on with the
 * version, signer and refusal. The remaining methods word the same choice for people.
 */
#include "image/image_choice.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "image/image_file.h"
#include "image/placeholder_image.h"
#include "platform/error.h"

namespace virlok {

namespace {

constexpr std::size_t Sha256PrefixDigits = 12;

std::string sha256PrefixOf(std::span<const std::uint8_t> bytes) {
    return sha256Hex(bytes).substr(0, Sha256PrefixDigits);
}

// Whether anything at all is there: a broken link or a file that cannot be read is there, and
// is refused with its reason rather than passed over in silence.
bool present(const std::string& path) {
    std::error_code error;
    // On an error other than a missing file the type is none, not not_found, so a path inside a
    // directory that may not be searched also counts as present.
    return std::filesystem::symlink_status(path, error).type() !=
           std::filesystem::file_type::not_found;
}

}  // namespace

std::vector<std::string> systemImageFiles() {
    // Order is preference: resolve() takes the first path present in the list it is given, so the
    // /usr/local copy goes before the /usr one.
    return {"/usr/local/share/virlok-updater/firmware.bin",
            "/usr/share/virlok-updater/firmware.bin"};
}

bool isPlaceholderImage(std::span<const std::uint8_t> bytes) {
    // A build that carries the placeholder holds all of it: a whole image is compared with that
    // copy, which takes microseconds, where working the sequence out again byte by byte takes
    // 0.3 ms, and the window asks before its first paint.
    if (firmwareImageIsPlaceholder() && bytes.size() == static_cast<std::size_t>(ImageSize)) {
        const std::span<const std::uint8_t, ImageSize> carried = FirmwareImage();
        return std::equal(bytes.begin(), bytes.end(), carried.begin());
    }
    // Reached when the build carries real firmware or the length differs. Bytes that follow the
    // sequence from its start count as the placeholder at any length but zero.
    PlaceholderSequence sequence;
    for (const std::uint8_t byte : bytes) {
        if (byte != sequence.next()) {
            return false;
        }
    }
    return !bytes.empty();
}

// The span is only a view: for a file, owned holds the vector behind it, and moving that pointer
// leaves the vector's data in place. Without an owner, the bytes must outlive the choice.
FirmwareChoice::FirmwareChoice(std::span<const std::uint8_t, ImageSize> bytes, std::string path,
                               ImageSource source,
                               std::shared_ptr<const std::vector<std::uint8_t>> owned)
    : owned_(std::move(owned)),
      bytes_(bytes),
      path_(std::move(path)),
      source_(source),
      signature_(std::make_shared<const SignatureVerdict>()) {}

// Nothing is caught here, so a file that is present but turned away ends the search with its
// error. With a placeholder in the first system file, the second is not tried.
FirmwareChoice FirmwareChoice::resolve(const ImageSources& sources) {
    if (sources.file) {
        return fromFile(*sources.file, sources);
    }
    if (!sources.builtInIsPlaceholder) {
        return FirmwareChoice(sources.builtIn, {}, ImageSource::BuiltIn, nullptr);
    }
    for (const std::string& path : sources.systemFiles) {
        if (present(path)) {
            return fromFile(path, sources, ImageSource::System);
        }
    }
    return FirmwareChoice(sources.builtIn, {}, ImageSource::Placeholder, nullptr);
}

FirmwareChoice FirmwareChoice::builtIn() {
    return FirmwareChoice(
        FirmwareImage(), {},
        firmwareImageIsPlaceholder() ? ImageSource::Placeholder : ImageSource::BuiltIn, nullptr);
}

FirmwareChoice FirmwareChoice::fromFile(const std::string& path, const ImageSources& rules,
                                        ImageSource source) {
    auto data = std::make_shared<const std::vector<std::uint8_t>>(readImageFile(path, ImageSize));
    // Comes before the signature check, so allowUnsigned cannot let a placeholder file through.
    if (isPlaceholderImage(*data)) {
        throw VirlokError("Файл образа прошивки " + path +
                          " содержит заглушку для проверки, а не прошивку");
    }
    // A span of fixed size does not check the length at run time, so this relies on
    // readImageFile() returning ImageSize bytes.
    const std::span<const std::uint8_t, ImageSize> bytes(data->data(), ImageSize);
    // The vector is shared, not moved away, since the signature check below still reads it.
    FirmwareChoice choice(bytes, path, source, data);
    // The bytes checked are the ones kept and sent: the file is not read again.
    choice.signature_ = std::make_shared<const SignatureVerdict>(
        checkImageSignature(path, *data, rules.trust, rules.allowUnsigned));
    return choice;
}

UpdateImage FirmwareChoice::forUpdate() const {
    static constexpr auto origin = [](ImageSource source) {
        switch (source) {
            case ImageSource::File:
                return "file";
            case ImageSource::BuiltIn:
                return "built-in";
            case ImageSource::System:
                return "system";
            case ImageSource::Placeholder:
                break;
        }
        return "placeholder";
    };
    // The placeholder flag comes from the bytes, not from source_, so placeholder bytes handed in
    // as built-in are still marked. The owner shares the vector, so the result may outlive this
    // choice.
    return {.bytes = bytes_,
            .placeholder = isPlaceholderImage(bytes_),
            .origin = origin(source_),
            .path = path_,
            .owner = owned_,
            .version = version(),
            .signer = signer(),
            .unsignedAllowed = unsignedAllowed(),
            .refusal = refusal()};
}

std::string FirmwareChoice::sha256Prefix() const {
    return sha256PrefixOf(bytes_);
}

std::string FirmwareChoice::signatureWords() const {
    if (source_ == ImageSource::BuiltIn || source_ == ImageSource::Placeholder) {
        return {};
    }
    // A refusal is looked at first, so its reason is shown even where unsigned images are allowed.
    if (refusal()) {
        return refusal()->reason;
    }
    if (unsignedAllowed()) {
        return "Образ прошивки не подписан или подпись не проверена (--allow-unsigned)";
    }
    return "Версия " + version().value_or("") + ", подписан ключом " + signer().value_or("");
}

std::string FirmwareChoice::describe() const {
    // Hashes the whole image on each call and keeps 12 hexadecimal digits, enough to tell images
    // apart by eye.
    const std::string digest = ", SHA-256 " + sha256Prefix();
    switch (source_) {
        case ImageSource::File:
            return "Образ прошивки из файла " + path_ + digest;
        case ImageSource::BuiltIn:
            return "Образ прошивки встроен в программу" + digest;
        case ImageSource::System:
            return "Образ прошивки из системного каталога: " + path_ + digest;
        case ImageSource::Placeholder:
            break;
    }
    return "В программу не встроен образ прошивки: заглушка для имитатора" + digest;
}

std::string FirmwareChoice::sourceWords() const {
    switch (source_) {
        case ImageSource::File:
            return "Образ прошивки: из файла";
        case ImageSource::BuiltIn:
            return "Образ прошивки: встроенный";
        case ImageSource::System:
            return "Образ прошивки: системный";
        case ImageSource::Placeholder:
            break;
    }
    return "Образ прошивки: заглушка";
}

}  // namespace virlok
