/*
 * Hashes an image's bytes in one call to Qt and returns the digest as 64 lower-case hex digits.
 */
#include "engine/update_image.h"

#include <QByteArrayView>
#include <QCryptographicHash>

namespace virlok {

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
    return QCryptographicHash::hash(
               QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
               QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

}  // namespace virlok
