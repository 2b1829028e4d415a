/*
 * Parses minisign's key and signature texts into fixed-size arrays and verifies signatures with
 * libsodium. Both parsers split the text with linesOf, decode with base64Of, which insists on an
 * exact length, and then cut the fields out with part(), which relies on that length.
 * checkSignature works on the parsed results and leaves matching the key IDs to its caller. The
 * key ID functions convert between the stored bytes and the printed hex.
 */
#include "image/minisign.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/crypto/sodium_api.h"
#include "platform/error.h"

namespace virlok {

namespace {

constexpr std::string_view UntrustedPrefix = "untrusted comment: ";
constexpr std::string_view TrustedPrefix = "trusted comment: ";
// Two bytes of algorithm, eight of key ID, then the key or the signature: 42 and 74 bytes in all.
// The offsets 2 and 10 given to part() follow from this layout.
constexpr std::size_t PublicKeyBytes = 2 + 8 + 32;
constexpr std::size_t SignatureBytes = 2 + 8 + 64;
constexpr std::size_t GlobalSignatureBytes = 64;

// The file's lines without their ends; a line end of "\r\n", as an editor on Windows leaves it,
// counts as one.
std::vector<std::string_view> linesOf(std::string_view text) {
    // The lines are views into `text` and last no longer than it does. An end of line after the
    // last line adds no empty one: "a\n" gives one line, "a\n\n" gives two, and an empty text
    // none. The parsers' line counts depend on this.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

// Exactly `size` bytes of standard base64, or nullopt.
std::optional<std::vector<std::uint8_t>> base64Of(std::string_view text, std::size_t size) {
    std::vector<std::uint8_t> bytes(size + 1);
    std::size_t length = 0;
    const char* end = nullptr;
    // Success alone is not enough: given `end`, libsodium stops at the first character that is not
    // base64 and leaves `end` there, so it has to be compared with the end of the text. No
    // characters are set to be ignored, so a blank inside the line fails too.
    if (sodium().base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                            &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != size) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

// Does not check its range: `from` + Size must not go past the end of `bytes`. The callers keep to
// it by decoding to an exact length first.
template <std::size_t Size>
std::array<std::uint8_t, Size> part(const std::vector<std::uint8_t>& bytes, std::size_t from) {
    std::array<std::uint8_t, Size> out{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), Size, out.begin());
    return out;
}

}  // namespace

std::string keyIdText(const KeyId& id) {
    unsigned long long number = 0;
    // Starts at the last byte, the most significant one: bytes 01 02 followed by six zeros make
    // 0x201 and print as "201". Eight bytes give at most 16 digits, which with the terminating
    // zero fill text[17].
    for (std::size_t index = id.size(); index-- > 0;) {
        number = number << 8 | id[index];
    }
    char text[17];
    std::snprintf(text, sizeof text, "%llX", number);
    return text;
}

std::optional<KeyId> keyIdOfText(std::string_view text) {
    // Sixteen hex digits are 64 bits, so the shifts below cannot push a digit out of the number.
    if (text.empty() || text.size() > 16) {
        return std::nullopt;
    }
    unsigned long long number = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return std::nullopt;
        }
        number = number << 4 | static_cast<unsigned>(digit);
    }
    KeyId id{};
    // Takes the lowest byte first, the reverse of keyIdText: "201" gives 01 02 and then zeros.
    for (std::uint8_t& byte : id) {
        byte = static_cast<std::uint8_t>(number & 0xFF);
        number >>= 8;
    }
    return id;
}

PublicKey parsePublicKey(std::string_view text) {
    const std::vector<std::string_view> lines = linesOf(text);
    std::string_view encoded;
    // A lone line is taken as the key whatever it holds; if it is really a comment, base64Of turns
    // it down.
    if (lines.size() == 1) {
        encoded = lines[0];
    } else if (lines.size() == 2 && lines[0].starts_with(UntrustedPrefix)) {
        encoded = lines[1];
    } else {
        throw VirlokError("не открытый ключ minisign: нужны строка комментария и строка ключа");
    }
    const std::optional<std::vector<std::uint8_t>> bytes = base64Of(encoded, PublicKeyBytes);
    if (!bytes) {
        throw VirlokError("строка ключа — не открытый ключ minisign (base64 из 42 байт)");
    }
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        throw VirlokError("ключ не для Ed25519");
    }
    return {.id = part<8>(*bytes, 2), .key = part<32>(*bytes, 10)};
}

Signature parseSignature(std::string_view text) {
    const std::vector<std::string_view> lines = linesOf(text);
    if (lines.size() != 4 || !lines[0].starts_with(UntrustedPrefix) ||
        !lines[2].starts_with(TrustedPrefix)) {
        throw VirlokError("не подпись minisign: нужны четыре строки с комментариями на местах");
    }
    const std::optional<std::vector<std::uint8_t>> bytes = base64Of(lines[1], SignatureBytes);
    const std::optional<std::vector<std::uint8_t>> global =
        base64Of(lines[3], GlobalSignatureBytes);
    if (!bytes || !global) {
        throw VirlokError("строки подписи — не base64 подписи minisign");
    }
    Signature signature;
    // "ED" sets `prehashed`, "Ed" leaves it false, and anything else throws. A public key has just
    // the "Ed" form, whichever way its signatures are made.
    if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D') {
        signature.prehashed = true;
    } else if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        throw VirlokError("подпись не Ed25519 (ни Ed, ни ED)");
    }
    signature.keyId = part<8>(*bytes, 2);
    signature.signature = part<64>(*bytes, 10);
    signature.trustedComment = std::string(lines[2].substr(TrustedPrefix.size()));
    signature.globalSignature = part<64>(*global, 0);
    return signature;
}

SignatureCheck checkSignature(const Signature& signature, const PublicKey& key,
                              std::span<const std::uint8_t> bytes) {
    const SodiumApi& api = sodium();
    int verified = -1;
    if (signature.prehashed) {
        // BLAKE2b at its largest output, 64 bytes, and without a key. It has to be the same digest
        // that the signer made, since the signature is verified over these bytes in place of the
        // image.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        api.generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
        verified = api.signVerifyDetached(signature.signature.data(), digest.data(), digest.size(),
                                          key.key.data());
    } else {
        verified = api.signVerifyDetached(signature.signature.data(), bytes.data(), bytes.size(),
                                          key.key.data());
    }
    if (verified != 0) {
        return SignatureCheck::FileSignatureFails;
    }
    // The global signature covers the 64 raw signature bytes and then the comment without its
    // prefix. That ties the comment to this one signature: a validly signed comment taken from
    // another image's signature file does not hold here.
    std::vector<std::uint8_t> covered(signature.signature.begin(), signature.signature.end());
    covered.insert(covered.end(), signature.trustedComment.begin(), signature.trustedComment.end());
    if (api.signVerifyDetached(signature.globalSignature.data(), covered.data(), covered.size(),
                               key.key.data()) != 0) {
        return SignatureCheck::CommentSignatureFails;
    }
    return SignatureCheck::Holds;
}

}  // namespace virlok
