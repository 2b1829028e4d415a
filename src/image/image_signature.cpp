/*
 * Decides whether an image file may be sent, from the signature file beside it, the trusted keys
 * and the signed manifest. Checker loads the trust when it is built; run() then goes from reading
 * and parsing the signature, through revocation, key lookup and the cryptographic check, to the
 * manifest, and stops at the first step that fails. Failures up to the cryptographic check go
 * through refused(), where allowUnsigned can lift them; a manifest for another device does not.
 * The verdict also collects the notes gathered on the way.
 */
#include "image/image_signature.h"

#include "platform/error.h"
#include "protocol/image_block.h"

namespace virlok {

namespace {

// A signature file is four short lines; a long trusted comment still fits.
constexpr std::size_t SignatureFileLimit = 64 * 1024;
// Kept as text because the manifest's value is compared as text: "18" matches, "018" does not.
constexpr std::string_view Model = "18";

// Returns the slot itself, not its value, so that parseManifest can both see whether a key was
// already given and fill it. nullptr means a key that this program does not use.
std::optional<std::string>* fieldOf(Manifest& manifest, std::string_view key) {
    if (key == "model") {
        return &manifest.model;
    }
    if (key == "version") {
        return &manifest.version;
    }
    if (key == "size") {
        return &manifest.size;
    }
    return nullptr;
}

// Why the manifest is not one of an image for this device, or nullopt.
std::optional<std::string> notThisDevice(const Manifest& manifest) {
    // The first mismatch is the one reported: model, then size, then version. The size is compared
    // with the decimal text of ImageSize, so a leading zero or a unit after the number is a
    // mismatch too. A bare `version=` parses to an empty string and counts as no version.
    if (!manifest.model) {
        return "в подписанном описании нет model=" + std::string(Model);
    }
    if (*manifest.model != Model) {
        return "образ для модели " + *manifest.model + ", а не для Вирлок-" + std::string(Model);
    }
    if (!manifest.size) {
        return "в подписанном описании нет size=" + std::to_string(ImageSize);
    }
    if (*manifest.size != std::to_string(ImageSize)) {
        return "образ подписан размером " + *manifest.size + " байт, а образ Вирлок-18 — " +
               std::to_string(ImageSize) + " байт";
    }
    if (!manifest.version || manifest.version->empty()) {
        return "в подписанном описании нет version=";
    }
    return std::nullopt;
}

// Meant for one run(): verdict_ is filled in as the checks go and is returned by copy. bytes_ is a
// view, so the image has to outlive the checker.
class Checker {
public:
    Checker(const std::string& path, std::span<const std::uint8_t> bytes,
            const TrustSources& sources, bool allowUnsigned)
        : path_(path),
          signaturePath_(path + ".minisig"),
          bytes_(bytes),
          allowUnsigned_(allowUnsigned) {
        // The notes move into the verdict before the rest of the trust is stored, so every
        // outcome, refusal or not, reports the keys and files that were passed over. A built-in
        // key that does not parse throws from here, out of checkImageSignature.
        Trust trust = loadTrust(sources);
        verdict_.notes = std::move(trust.notes);
        trust_ = std::move(trust);
    }

    SignatureVerdict run() {
        std::string text;
        try {
            text = readSmallTextFile(pathOfUtf8(signaturePath_), SignatureFileLimit);
        } catch (const VirlokError& error) {
            // Reading fails alike for a missing file and an unreadable one, so the directory entry
            // decides: no entry means the image is unsigned, while one that is there but cannot be
            // read is a bad signature.
            if (!exists()) {
                return refused(UpdateOutcome::Unsigned, "Образ прошивки " + path_ +
                                                            " не подписан: нет файла подписи " +
                                                            signaturePath_);
            }
            return refused(UpdateOutcome::BadSignature, "Подпись образа прошивки " + path_ +
                                                            " не читается: " + signaturePath_ +
                                                            " — " + error.what());
        }
        Signature signature;
        try {
            signature = parseSignature(text);
        } catch (const VirlokError& error) {
            return refused(UpdateOutcome::BadSignature, "Подпись образа прошивки " + path_ +
                                                            " не читается: " + signaturePath_ +
                                                            " — " + error.what());
        }
        const std::string id = keyIdText(signature.keyId);
        // Comes before the search among the trusted keys, so a key that is both trusted and
        // revoked is reported as revoked.
        if (trust_.isRevoked(signature.keyId)) {
            return refused(UpdateOutcome::RevokedKey,
                           "Образ прошивки " + path_ + " подписан ключом " + id + ", а он отозван");
        }
        SignatureCheck check = SignatureCheck::FileSignatureFails;
        bool known = false;
        // A key ID is eight bytes and need not be unique: the same one may come from the program
        // and from a key file. Each key with that ID is tried until one holds; if none does, the
        // last one's result picks the message. The starting value of `check` is never reported,
        // because an unknown key returns first.
        for (const TrustedKey& trusted : trust_.keys) {
            if (trusted.key.id != signature.keyId) {
                continue;
            }
            known = true;
            check = checkSignature(signature, trusted.key, bytes_);
            if (check == SignatureCheck::Holds) {
                break;
            }
        }
        if (!known) {
            return refused(UpdateOutcome::UntrustedKey, "Образ прошивки " + path_ +
                                                            " подписан ключом " + id +
                                                            ", которого нет среди доверенных");
        }
        if (check == SignatureCheck::FileSignatureFails) {
            return refused(UpdateOutcome::BadSignature,
                           "Подпись " + signaturePath_ + " (ключ " + id +
                               ") не сходится с образом прошивки " + path_ +
                               ": образ изменён после подписи или подпись от другого файла");
        }
        if (check == SignatureCheck::CommentSignatureFails) {
            return refused(UpdateOutcome::BadSignature,
                           "Подписанное описание образа прошивки " + path_ + " в " +
                               signaturePath_ + " (ключ " + id + ") изменено после подписи");
        }
        Manifest manifest;
        std::optional<std::string> foreign;
        try {
            // The trusted comment is read as a manifest just here, after checkSignature has found
            // it covered by the signer's key. A key given twice makes parseManifest throw, and
            // that text becomes the refusal's reason.
            manifest = parseManifest(signature.trustedComment);
            foreign = notThisDevice(manifest);
        } catch (const VirlokError& error) {
            foreign = error.what();
        }
        // A good signature says whom the image is for: no option writes it to another device.
        if (foreign) {
            verdict_.refusal = ImageRefusal{UpdateOutcome::OtherModel,
                                            "Образ прошивки " + path_ + " (ключ " + id +
                                                ") не для этого устройства: " + *foreign};
            return verdict_;
        }
        verdict_.version = manifest.version;
        verdict_.signer = id;
        return verdict_;
    }

private:
    // Does not follow links, so a link whose target is gone still counts as a signature file that
    // is there. So does an entry whose status cannot be found out for another reason than its
    // absence.
    bool exists() const {
        std::error_code error;
        return std::filesystem::symlink_status(pathOfUtf8(signaturePath_), error).type() !=
               std::filesystem::file_type::not_found;
    }

    // With allowUnsigned the reason becomes a note and `refusal` stays empty, which is what lets
    // the image through; `version` and `signer` stay empty as well, since nothing has vouched for
    // them.
    SignatureVerdict refused(UpdateOutcome outcome, std::string reason) {
        if (allowUnsigned_) {
            verdict_.unsignedAllowed = true;
            verdict_.notes.push_back(reason +
                                     ". Он будет записан без проверенной подписи, "
                                     "как задано --allow-unsigned");
            return verdict_;
        }
        verdict_.refusal = ImageRefusal{outcome, std::move(reason)};
        return verdict_;
    }

    std::string path_;
    std::string signaturePath_;
    std::span<const std::uint8_t> bytes_;
    bool allowUnsigned_;
    Trust trust_;
    SignatureVerdict verdict_;
};

}  // namespace

// Splits at blanks, then at the first '=' of a word: "model=18 version=2=b beta" gives model "18"
// and version "2=b", and "beta" is skipped for want of a '='. Trailing blanks yield one empty
// word, which is skipped the same way.
Manifest parseManifest(std::string_view text) {
    Manifest manifest;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t index = 0;
    while (index < text.size()) {
        while (index < text.size() && blank(text[index])) {
            ++index;
        }
        std::size_t end = index;
        while (end < text.size() && !blank(text[end])) {
            ++end;
        }
        const std::string_view word = text.substr(index, end - index);
        index = end;
        const std::size_t equals = word.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        std::optional<std::string>* field = fieldOf(manifest, word.substr(0, equals));
        if (field == nullptr) {
            continue;
        }
        // Tests whether the key was seen, not whether its value is empty, so "size= size=5" is
        // refused too.
        if (*field) {
            throw VirlokError("в подписанном описании дважды задано " +
                              std::string(word.substr(0, equals)) + "=");
        }
        *field = std::string(word.substr(equals + 1));
    }
    return manifest;
}

SignatureVerdict checkImageSignature(const std::string& path, std::span<const std::uint8_t> bytes,
                                     const TrustSources& sources, bool allowUnsigned) {
    return Checker(path, bytes, sources, allowUnsigned).run();
}

}  // namespace virlok
