#pragma once

// A minisign key made for one test at run time with libsodium, never stored: it writes the
// `.pub` file and signs images in minisign's own format, as a vendor's `minisign -S` would.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/minisign.h"
#include "image/trusted_keys.h"

namespace virlok::test {

// What a vendor signs a Вирлок-18 image with.
inline const std::string ManifestOf109 = "model=18 version=I1.09 size=114688";

inline std::string base64(std::span<const std::uint8_t> bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);
    return text;
}

class SigningKey {
public:
    SigningKey() {
        if (sodium_init() < 0) {
            throw std::runtime_error("libsodium did not start");
        }
        crypto_sign_keypair(publicKey_.data(), secretKey_.data());
        randombytes_buf(id_.data(), id_.size());
    }

    const KeyId& id() const { return id_; }
    std::string idText() const { return keyIdText(id_); }

    // The `.pub` file's text, as `minisign -G` writes it.
    std::string publicKeyFile() const {
        std::vector<std::uint8_t> bytes{'E', 'd'};
        bytes.insert(bytes.end(), id_.begin(), id_.end());
        bytes.insert(bytes.end(), publicKey_.begin(), publicKey_.end());
        return "untrusted comment: minisign public key " + idText() + "\n" + base64(bytes) + "\n";
    }
    void writePublicKey(const std::filesystem::path& file) const {
        std::ofstream(file, std::ios::binary) << publicKeyFile();
    }

    // A `.minisig` file's text for `bytes` with the trusted comment `manifest`: over the
    // BLAKE2b-512 of the bytes ("ED", minisign's default) or over the bytes ("Ed", its -l).
    std::string signature(std::span<const std::uint8_t> bytes, const std::string& manifest,
                          bool prehashed = true) const {
        std::array<std::uint8_t, 64> signature{};
        if (prehashed) {
            std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
            crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr,
                               0);
            crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(),
                                 secretKey_.data());
        } else {
            crypto_sign_detached(signature.data(), nullptr, bytes.data(), bytes.size(),
                                 secretKey_.data());
        }
        std::vector<std::uint8_t> line{'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
        line.insert(line.end(), id_.begin(), id_.end());
        line.insert(line.end(), signature.begin(), signature.end());
        std::vector<std::uint8_t> covered(signature.begin(), signature.end());
        covered.insert(covered.end(), manifest.begin(), manifest.end());
        std::array<std::uint8_t, 64> global{};
        crypto_sign_detached(global.data(), nullptr, covered.data(), covered.size(),
                             secretKey_.data());
        return "untrusted comment: signature from a test key\n" + base64(line) +
               "\ntrusted comment: " + manifest + "\n" + base64(global) + "\n";
    }
    // Signs the image file beside it, as IMAGE.minisig.
    void sign(const std::filesystem::path& image, const std::string& manifest = ManifestOf109,
              bool prehashed = true) const {
        std::ifstream in(image, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        std::filesystem::path signatureFile = image;
        signatureFile += ".minisig";
        std::ofstream(signatureFile, std::ios::binary) << signature(bytes, manifest, prehashed);
    }

    // Trust in this key alone, built in, and nothing of the machine's.
    TrustSources trustedAlone() const {
        return {.builtInKeys = {publicKeyFile()},
                .builtInRevoked = {},
                .keysDirectory = std::nullopt,
                .revokedFile = std::nullopt};
    }

private:
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> publicKey_{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secretKey_{};
    KeyId id_{};
};

}  // namespace virlok::test
