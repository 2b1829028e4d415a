#pragma once

// minisign's public keys and detached signatures, as its documentation lays them out, read and
// checked with libsodium: the firmware's vendor signs with minisign itself, and an administrator
// compares the key IDs this program prints with the ones minisign prints.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace virlok {

// The eight bytes that name a key, as they stand in its files.
using KeyId = std::array<std::uint8_t, 8>;

// A key ID as minisign prints it: the little-endian number of its bytes in upper-case hex,
// without leading zeros (`minisign -G` prints "minisign public key 625A8A513CBFD2").
std::string keyIdText(const KeyId& id);
// The key ID such a text names, with or without leading zeros, in either case; nullopt for a
// text that is none.
std::optional<KeyId> keyIdOfText(std::string_view text);

struct PublicKey {
    KeyId id;
    std::array<std::uint8_t, 32> key;
};

// A `.pub` file's text: an untrusted comment line, then the base64 of "Ed", the key ID and the
// Ed25519 key. Its base64 line alone will do too, as a build's list of keys gives it. Throws
// VirlokError with what is wrong, in a few words that do not name the file.
PublicKey parsePublicKey(std::string_view text);

struct Signature {
    // "ED": the signature is over the BLAKE2b-512 of the file; "Ed": over the file itself.
    bool prehashed = false;
    KeyId keyId{};
    std::array<std::uint8_t, 64> signature{};
    // The trusted comment's text, without its prefix and line end.
    std::string trustedComment;
    // Over `signature` followed by the trusted comment.
    std::array<std::uint8_t, 64> globalSignature{};
};

// A `.minisig` file's text: the untrusted comment (not looked at), the base64 of the algorithm,
// key ID and signature, the trusted comment and the base64 of the global signature. Throws
// VirlokError with what is wrong, in a few words that do not name the file.
Signature parseSignature(std::string_view text);

// Which part of a signature does not hold for the bytes under the key.
enum class SignatureCheck { Holds, FileSignatureFails, CommentSignatureFails };

// Whether `signature` holds for `bytes` under `key`: the file's signature and the global one,
// which covers the trusted comment. The key IDs are the caller's to compare.
SignatureCheck checkSignature(const Signature& signature, const PublicKey& key,
                              std::span<const std::uint8_t> bytes);

}  // namespace virlok
