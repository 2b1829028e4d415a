// An image file's minisign signature: what holds and what is refused, with which outcome, the
// keys an administrator puts in the machine's folder and the ones revoked, and minisign itself
// agreeing with this program on every signature the tests make.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "image/image_choice.h"
#include "image/image_signature.h"
#include "image/minisign.h"
#include "support/image_file.h"
#include "support/outcome_print.h"
#include "support/signing_key.h"

namespace virlok::test {
namespace {

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// What minisign's own verifier says of the image and its signature under the key file.
bool minisignAccepts(const std::filesystem::path& publicKey, const std::filesystem::path& image) {
    const std::string command =
        "minisign -Vq -p '" + publicKey.string() + "' -m '" + image.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// What a `minisign` command printed, for the checks that need its own words.
std::string minisignOutput(const std::string& arguments) {
    std::string output;
    FILE* pipe = ::popen(("minisign " + arguments + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    ::pclose(pipe);
    return output;
}

class SignatureTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        writeBytes(image(), bytes);
        key.writePublicKey(publicKey());
        sources = key.trustedAlone();
    }

    std::filesystem::path at(const std::string& name) const {
        return std::filesystem::path(dir_.path().toStdString()) / name;
    }
    std::filesystem::path image() const { return at("firmware.bin"); }
    std::filesystem::path signatureFile() const { return at("firmware.bin.minisig"); }
    std::filesystem::path publicKey() const { return at("vendor.pub"); }

    SignatureVerdict check(bool allowUnsigned = false) const {
        return checkImageSignature(image().string(), bytes, sources, allowUnsigned);
    }

    std::vector<std::uint8_t> bytes = notPlaceholderImage();
    SigningKey key;
    TrustSources sources;

private:
    QTemporaryDir dir_;
};

// Each case makes the image's files as a vendor, a forger or a slip would leave them.
struct Case {
    const char* name;
    std::function<void(SignatureTest&)> make;
    // nullopt: the signature holds.
    std::optional<UpdateOutcome> refusal;
    // What minisign's own verifier makes of it under the vendor's key.
    bool minisignAccepts;
};

const Case Cases[] = {
    {"a signature over the file's BLAKE2b-512 (ED)",
     [](SignatureTest& t) { t.key.sign(t.image()); }, std::nullopt, true},
    {"a signature over the file itself (Ed)",
     [](SignatureTest& t) { t.key.sign(t.image(), ManifestOf109, false); }, std::nullopt, true},
    {"a byte of the image changed after signing",
     [](SignatureTest& t) {
         t.key.sign(t.image());
         t.bytes[ImageSize / 2] ^= 0x01;
         writeBytes(t.image(), t.bytes);
     },
     UpdateOutcome::BadSignature, false},
    {"a byte changed under a signature over the file itself",
     [](SignatureTest& t) {
         t.key.sign(t.image(), ManifestOf109, false);
         t.bytes.back() ^= 0x80;
         writeBytes(t.image(), t.bytes);
     },
     UpdateOutcome::BadSignature, false},
    {"the trusted comment changed after signing",
     [](SignatureTest& t) {
         t.key.sign(t.image(), "model=18 version=I1.07 size=114688");
         std::string text = readText(t.signatureFile());
         text.replace(text.find("I1.07"), 5, "I1.99");
         writeText(t.signatureFile(), text);
     },
     UpdateOutcome::BadSignature, false},
    {"a signature by a key nobody trusts", [](SignatureTest& t) { SigningKey().sign(t.image()); },
     UpdateOutcome::UntrustedKey, false},
    {"a signature by a revoked key",
     [](SignatureTest& t) {
         t.key.sign(t.image());
         t.sources.builtInRevoked = {t.key.idText()};
     },
     UpdateOutcome::RevokedKey, true},
    {"an image signed for another model",
     [](SignatureTest& t) { t.key.sign(t.image(), "model=19 version=I1.09 size=114688"); },
     UpdateOutcome::OtherModel, true},
    {"an image signed with another size",
     [](SignatureTest& t) { t.key.sign(t.image(), "model=18 version=I1.09 size=131072"); },
     UpdateOutcome::OtherModel, true},
    {"minisign's default comment, which names no model",
     [](SignatureTest& t) { t.key.sign(t.image(), "timestamp:1799072223\tfile:firmware.bin"); },
     UpdateOutcome::OtherModel, true},
    {"a manifest without a version",
     [](SignatureTest& t) { t.key.sign(t.image(), "model=18 size=114688"); },
     UpdateOutcome::OtherModel, true},
    {"a manifest that names the model twice",
     [](SignatureTest& t) { t.key.sign(t.image(), "model=18 model=19 version=I1.09 size=114688"); },
     UpdateOutcome::OtherModel, true},
    {"no signature beside the image", [](SignatureTest&) {}, UpdateOutcome::Unsigned, false},
    {"a signature file that is none",
     [](SignatureTest& t) { writeText(t.signatureFile(), "not a signature\n"); },
     UpdateOutcome::BadSignature, false},
};

TEST_F(SignatureTest, EachSignatureHoldsOrIsRefusedWithItsOwnOutcome) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        SignatureTest& fixture = *this;
        bytes = notPlaceholderImage();
        writeBytes(image(), bytes);
        std::filesystem::remove(signatureFile());
        sources = key.trustedAlone();
        c.make(fixture);

        const SignatureVerdict verdict = check();
        EXPECT_EQ(verdict.refusal ? std::optional(verdict.refusal->outcome) : std::nullopt,
                  c.refusal);
        EXPECT_FALSE(verdict.unsignedAllowed);
        if (verdict.refusal) {
            EXPECT_NE(verdict.refusal->reason.find(image().string()), std::string::npos)
                << verdict.refusal->reason;
            EXPECT_FALSE(verdict.version);
            EXPECT_FALSE(verdict.signer);
        } else {
            EXPECT_EQ(verdict.version, "I1.09");
            EXPECT_EQ(verdict.signer, key.idText());
        }
        // Where a key signed it, the refusal names that key.
        if (verdict.refusal && std::filesystem::exists(signatureFile()) &&
            c.refusal != UpdateOutcome::BadSignature) {
            EXPECT_NE(verdict.refusal->reason.find("ключ"), std::string::npos)
                << verdict.refusal->reason;
        }
        EXPECT_EQ(minisignAccepts(publicKey(), image()), c.minisignAccepts);
    }
}

// A developer's own build: a signature that is missing, fails or is by another key lets the
// image through unsigned, and says so; a good signature for another device still refuses.
TEST_F(SignatureTest, AllowUnsignedLetsABadSignatureThroughButNoOtherModel) {
    const SignatureVerdict missing = check(true);
    EXPECT_FALSE(missing.refusal);
    EXPECT_TRUE(missing.unsignedAllowed);
    EXPECT_FALSE(missing.signer);
    ASSERT_EQ(missing.notes.size(), 1u);
    EXPECT_NE(missing.notes[0].find("--allow-unsigned"), std::string::npos) << missing.notes[0];
    EXPECT_NE(missing.notes[0].find(image().string()), std::string::npos) << missing.notes[0];

    SigningKey().sign(image());
    EXPECT_TRUE(check(true).unsignedAllowed);

    key.sign(image());
    const SignatureVerdict good = check(true);
    EXPECT_FALSE(good.unsignedAllowed);
    EXPECT_EQ(good.signer, key.idText());

    key.sign(image(), "model=19 version=I1.09 size=114688");
    const SignatureVerdict other = check(true);
    ASSERT_TRUE(other.refusal);
    EXPECT_EQ(other.refusal->outcome, UpdateOutcome::OtherModel);
}

// A list of trusted keys: the image signed with either of two verifies, so a new key can ship
// while the old one still does.
TEST_F(SignatureTest, AnyKeyOfTheListVerifies) {
    const SigningKey next;
    sources.builtInKeys.push_back(next.publicKeyFile());
    next.sign(image());
    EXPECT_EQ(check().signer, next.idText());
    key.sign(image());
    EXPECT_EQ(check().signer, key.idText());
}

// The file read is the one checked and kept: a signature made for other bytes never passes for
// those the choice sends.
TEST_F(SignatureTest, TheChoiceCarriesTheVerdictOfTheBytesItSends) {
    key.sign(image());
    ImageSources rules;
    rules.trust = sources;
    const FirmwareChoice choice = FirmwareChoice::fromFile(image().string(), rules);
    EXPECT_FALSE(choice.refusal());
    EXPECT_EQ(choice.version(), "I1.09");
    EXPECT_EQ(choice.signer(), key.idText());
    const UpdateImage sent = choice.forUpdate();
    EXPECT_EQ(sent.version, "I1.09");
    EXPECT_EQ(sent.signer, key.idText());
    EXPECT_FALSE(sent.refusal);
    EXPECT_EQ(choice.signatureWords(), "Версия I1.09, подписан ключом " + key.idText());

    rules.trust.builtInKeys.clear();
    const FirmwareChoice untrusted = FirmwareChoice::fromFile(image().string(), rules);
    ASSERT_TRUE(untrusted.forUpdate().refusal);
    EXPECT_EQ(untrusted.forUpdate().refusal->outcome, UpdateOutcome::UntrustedKey);
}

// Keys from minisign itself, as a vendor makes and uses them: its key IDs read as it prints
// them, and both of its signatures hold.
TEST_F(SignatureTest, MinisignsOwnKeysAndSignaturesAreRead) {
    for (int round = 0; round < 8; ++round) {
        const std::filesystem::path pub = at("minisign.pub");
        const std::filesystem::path secret = at("minisign.key");
        std::filesystem::remove(pub);
        std::filesystem::remove(secret);
        const std::string made =
            minisignOutput("-G -W -p '" + pub.string() + "' -s '" + secret.string() + "'");
        ASSERT_TRUE(std::filesystem::exists(pub)) << made;
        const std::string text = readText(pub);
        const PublicKey parsed = parsePublicKey(text);
        const std::string printed = "minisign public key " + keyIdText(parsed.id) + "\n";
        EXPECT_NE(text.find(printed), std::string::npos) << text;
        EXPECT_EQ(keyIdOfText(keyIdText(parsed.id)), parsed.id);

        sources = {.builtInKeys = {text},
                   .builtInRevoked = {},
                   .keysDirectory = std::nullopt,
                   .revokedFile = std::nullopt};
        for (const char* legacy : {"", "-l"}) {
            SCOPED_TRACE(legacy);
            const std::string signedNow =
                minisignOutput(std::string("-S ") + legacy + " -s '" + secret.string() + "' -m '" +
                               image().string() + "' -t '" + ManifestOf109 + "'");
            const SignatureVerdict verdict = check();
            EXPECT_FALSE(verdict.refusal) << signedNow;
            EXPECT_EQ(verdict.signer, keyIdText(parsed.id));
            EXPECT_EQ(verdict.version, "I1.09");
            const bool prehashed = parseSignature(readText(signatureFile())).prehashed;
            EXPECT_EQ(prehashed, std::string(legacy).empty());
        }
    }
}

// An ID is the same key however it is written: with its leading zeros, in either case.
TEST(KeyIdTest, IdsReadAsMinisignPrintsThemAndWithLeadingZeros) {
    const KeyId id{0xD2, 0xBF, 0x3C, 0x51, 0x8A, 0x5A, 0x62, 0x00};
    EXPECT_EQ(keyIdText(id), "625A8A513CBFD2");
    EXPECT_EQ(keyIdOfText("625A8A513CBFD2"), id);
    EXPECT_EQ(keyIdOfText("00625a8a513cbfd2"), id);
    for (const char* none : {"", "XYZ", "0123456789ABCDEF0", "12 34"}) {
        EXPECT_EQ(keyIdOfText(none), std::nullopt) << none;
    }
}

// The administrator's folder: keys that only root can change are trusted; one that another
// account could change or swap is passed over and said, naming the file.
class KeyFolderTest : public SignatureTest {
public:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the keys' owner is root only where the tests run as root";
        }
        SignatureTest::SetUp();
        folder = at("trusted-keys");
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), 0755);
        keyFile = folder / "vendor.pub";
        key.writePublicKey(keyFile);
        ::chmod(keyFile.c_str(), 0644);
        sources = {.builtInKeys = {},
                   .builtInRevoked = {},
                   .keysDirectory = folder,
                   .revokedFile = at("revoked-keys")};
        key.sign(image());
    }

    std::filesystem::path folder;
    std::filesystem::path keyFile;
};

TEST_F(KeyFolderTest, OnlyKeysNobodyButRootCanChangeAreTrusted) {
    struct FolderCase {
        const char* name;
        std::function<void(KeyFolderTest&)> make;
        // The file or folder the note names; empty: no note, and the key is trusted.
        std::function<std::filesystem::path(const KeyFolderTest&)> named;
    };
    const FolderCase cases[] = {
        {"root's file, written by root alone", [](KeyFolderTest&) {}, nullptr},
        {"a file others may write", [](KeyFolderTest& t) { ::chmod(t.keyFile.c_str(), 0646); },
         [](const KeyFolderTest& t) { return t.keyFile; }},
        {"a file its group may write", [](KeyFolderTest& t) { ::chmod(t.keyFile.c_str(), 0664); },
         [](const KeyFolderTest& t) { return t.keyFile; }},
        {"a file owned by another account",
         [](KeyFolderTest& t) { ASSERT_EQ(::chown(t.keyFile.c_str(), 65534, 65534), 0); },
         [](const KeyFolderTest& t) { return t.keyFile; }},
        {"a folder others may write", [](KeyFolderTest& t) { ::chmod(t.folder.c_str(), 0757); },
         [](const KeyFolderTest& t) { return t.folder; }},
        {"a folder owned by another account",
         [](KeyFolderTest& t) { ASSERT_EQ(::chown(t.folder.c_str(), 65534, 65534), 0); },
         [](const KeyFolderTest& t) { return t.folder; }},
        {"a file that is no key",
         [](KeyFolderTest& t) { writeText(t.keyFile, "untrusted comment: x\nnot a key\n"); },
         [](const KeyFolderTest& t) { return t.keyFile; }},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        ::chmod(folder.c_str(), 0755);
        ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
        key.writePublicKey(keyFile);
        ::chmod(keyFile.c_str(), 0644);
        ASSERT_EQ(::chown(keyFile.c_str(), 0, 0), 0);
        c.make(*this);

        const SignatureVerdict verdict = check();
        if (!c.named) {
            EXPECT_FALSE(verdict.refusal);
            EXPECT_TRUE(verdict.notes.empty());
            continue;
        }
        ASSERT_TRUE(verdict.refusal);
        EXPECT_EQ(verdict.refusal->outcome, UpdateOutcome::UntrustedKey);
        ASSERT_EQ(verdict.notes.size(), 1u);
        EXPECT_NE(verdict.notes[0].find(c.named(*this).string() + " пропущен: "), std::string::npos)
            << verdict.notes[0];
    }
    // Files of other names are no keys of the folder, and no fault.
    ::chmod(folder.c_str(), 0755);
    ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
    key.writePublicKey(keyFile);
    writeText(folder / "README", "keys go here\n");
    EXPECT_TRUE(check().notes.empty());
}

// A revoked key is refused even when trusted, whichever list revokes it and however its ID is
// written; comments and blank lines are no IDs, a line that is none is said.
TEST_F(KeyFolderTest, RevokedKeysAreRefusedEvenWhenTrusted) {
    ASSERT_FALSE(check().refusal);
    const std::string id = key.idText();
    std::string lower = id;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const std::string& line :
         {id, std::string(16 - id.size(), '0') + id, lower, "  " + id + "  # leaked in 2027"}) {
        SCOPED_TRACE(line);
        writeText(at("revoked-keys"), "# keys no image may be signed with\n\n" + line + "\n");
        ::chmod(at("revoked-keys").c_str(), 0644);
        const SignatureVerdict verdict = check();
        ASSERT_TRUE(verdict.refusal);
        EXPECT_EQ(verdict.refusal->outcome, UpdateOutcome::RevokedKey);
        EXPECT_NE(verdict.refusal->reason.find(id), std::string::npos) << verdict.refusal->reason;
        EXPECT_TRUE(verdict.notes.empty());
    }
    writeText(at("revoked-keys"), "not-an-id\n");
    const SignatureVerdict verdict = check();
    EXPECT_FALSE(verdict.refusal);
    ASSERT_EQ(verdict.notes.size(), 1u);
    EXPECT_NE(verdict.notes[0].find("Строка 1"), std::string::npos) << verdict.notes[0];

    // Revocations another account could change are still honoured, and that is said.
    writeText(at("revoked-keys"), id + "\n");
    ::chmod(at("revoked-keys").c_str(), 0666);
    const SignatureVerdict loose = check();
    ASSERT_TRUE(loose.refusal);
    EXPECT_EQ(loose.refusal->outcome, UpdateOutcome::RevokedKey);
    ASSERT_EQ(loose.notes.size(), 1u);
    EXPECT_NE(loose.notes[0].find(at("revoked-keys").string()), std::string::npos);
}

}  // namespace
}  // namespace virlok::test
