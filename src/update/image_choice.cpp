/*
 * Settles which firmware bytes an update sends and describes them in words. The compiled-in image
 * and a file read from disk both end in the private constructor, which stores a view of exactly
 * ImageSize bytes. For a file, the view points into a vector held by shared pointer next to it, so
 * copies of a choice share one buffer. The digest and the description are worked out from that
 * view on request.
 */
#include "update/image_choice.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <fstream>
#include <iterator>

#include "platform/error.h"
#include "update/firmware_image.h"
#include "update/placeholder_image.h"

namespace virlok {

namespace {

// Two hex digits stand for one byte, so 12 digits show the first 6 of the digest's 32 bytes.
constexpr qsizetype Sha256PrefixDigits = 12;

std::string sha256PrefixOf(std::span<const std::uint8_t> bytes) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                 QCryptographicHash::Sha256);
    return digest.toHex().left(Sha256PrefixDigits).toStdString();
}

std::string fileNamed(const std::string& path) {
    return "Файл образа прошивки " + path;
}

}  // namespace

// Runs the generator in step with the bytes and gives up at the first difference. A shorter run
// that matches the start of the sequence also counts, so length is for the caller to check.
bool isPlaceholderImage(std::span<const std::uint8_t> bytes) {
    PlaceholderSequence sequence;
    for (const std::uint8_t byte : bytes) {
        if (byte != sequence.next()) {
            return false;
        }
    }
    // Empty input never enters the loop and would otherwise pass as a placeholder.
    return !bytes.empty();
}

FirmwareChoice::FirmwareChoice(std::span<const std::uint8_t, ImageSize> bytes, std::string path,
                               bool placeholder,
                               std::shared_ptr<const std::vector<std::uint8_t>> owned)
    : owned_(std::move(owned)), bytes_(bytes), path_(std::move(path)), placeholder_(placeholder) {}

FirmwareChoice FirmwareChoice::builtIn() {
    return FirmwareChoice(FirmwareImage(), {}, firmwareImageIsPlaceholder(), nullptr);
}

FirmwareChoice FirmwareChoice::fromFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw VirlokError(fileNamed(path) + " не открывается для чтения");
    }
    std::shared_ptr<std::vector<std::uint8_t>> data;
    // The stream buffer throws on a read error (a directory, a failing disk).
    try {
        data = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(file),
                                                           std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        throw VirlokError(fileNamed(path) + " не читается");
    }
    if (file.bad()) {
        throw VirlokError(fileNamed(path) + " не читается");
    }
    // Must come before the fixed-size span below, which requires that many bytes to be there.
    if (data->size() != static_cast<std::size_t>(ImageSize)) {
        throw VirlokError(fileNamed(path) + ": " + std::to_string(data->size()) +
                          " байт, а образ прошивки должен иметь ровно " +
                          std::to_string(ImageSize) + " байт");
    }
    if (isPlaceholderImage(*data)) {
        throw VirlokError(fileNamed(path) + " содержит заглушку для проверки, а не прошивку");
    }
    const std::span<const std::uint8_t, ImageSize> bytes(data->data(), ImageSize);
    // Moving the pointer leaves the vector's buffer where it is, so the span taken from it stays
    // valid.
    return FirmwareChoice(bytes, path, false, std::move(data));
}

std::string FirmwareChoice::sha256Prefix() const {
    return sha256PrefixOf(bytes_);
}

// The placeholder is tested first because it has no path either and would otherwise be described
// as a built-in firmware.
std::string FirmwareChoice::describe() const {
    const std::string digest = ", SHA-256 " + sha256Prefix();
    if (placeholder_) {
        return "В программу не встроен образ прошивки: заглушка для имитатора" + digest;
    }
    if (!path_.empty()) {
        return "Образ прошивки из файла " + path_ + digest;
    }
    return "Образ прошивки встроен в программу" + digest;
}

}  // namespace virlok
