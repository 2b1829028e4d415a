// `update --image` with signed images on a simulated device: what is written, and each refusal
// sending nothing that changes the device, with its own word, exit code 4 and a record; then
// --allow-older and --allow-unsigned, and the traces they leave.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "engine/update_history.h"
#include "engine/update_outcome.h"
#include "image/firmware_image.h"
#include "protocol/commands.h"
#include "protocol/image_block.h"
#include "sim/hid_backend_sim.h"
#include "sim/virlok_device.h"
#include "support/image_file.h"
#include "support/outcome_print.h"
#include "support/signing_key.h"

namespace virlok::test {
namespace {

// Runs the whole `update --image` command line in-process against one simulated device, then
// compares the exit code, both output streams, the device's memory and the newest history record.
// SetUp leaves an older device with valid firmware, an unsigned image on disk and one trusted key.
// A test then changes the image, signature, trust or device, and run() builds its environment from
// the fixture as it stands at that moment. Signing works on the image file, so the file has to be
// written first. Device, history and files last for a whole test, which is why its loops put back
// whatever their next turn depends on.
class FreeGuard final : public InstanceGuard {
public:
    bool isSecondInstance() override { return false; }
    QString InstanceName() const override { return {}; }
};

// The members are public because the table's lambdas are not members of the fixture and reach them
// through a SignedUpdateTest reference.
class SignedUpdateTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // One step below the I1.09 that the signed images carry, so an update is allowed by
        // version unless a test changes this.
        device->setVersion("I1.08");
        // The version rule binds only a device with valid firmware. With an erased marker the
        // older-version refusals would turn into repairs and succeed.
        device->setParamByte(FirmwareMarkerAddress, MarkerValid);
        bus.plug(device);
        writeBytes(image(), bytes);
        trust = key.trustedAlone();
    }

    std::filesystem::path image() const {
        return std::filesystem::path(dir.path().toStdString()) / "firmware.bin";
    }
    // The suffix is appended to the whole name, giving firmware.bin.minisig; replacing the
    // extension would give firmware.minisig instead.
    std::filesystem::path signatureFile() const {
        std::filesystem::path file = image();
        file += ".minisig";
        return file;
    }

    // Takes only the options that vary and the text typed at the prompt. Output is cleared first,
    // so the checks after a run see that run alone.
    ExitCode run(std::vector<std::string> arguments, const std::string& answer = {}) {
        out.str({});
        err.str({});
        in.str(answer);
        // Setting a new string does not reset the end-of-file or fail state an earlier run may
        // have left, and with it set the next answer could not be read.
        in.clear();
        // Built anew on each call, so a change a test made to `trust` takes effect in the next
        // run. The sleep does nothing, so waits cost no time, while the clock is the real one.
        const cli::Environment environment{
            .makeBackend = [this] { return bus.makeBackend(); },
            .makeGuard = [] { return std::make_unique<FreeGuard>(); },
            .endCompanion = [] { return CompanionOutcome{}; },
            .images = {.file = {},
                       .builtIn = FirmwareImage(),
                       .builtInIsPlaceholder = firmwareImageIsPlaceholder(),
                       .systemFiles = {},
                       .trust = trust},
            .program = "virlok-updater",
            .out = out,
            .err = err,
            .in = in,
            .terminal = false,
            .terminalColumns = {},
            .sleep = [](int) {},
            .sleepInhibitor = [](const QString&) { return std::unique_ptr<SleepInhibitor>(); },
            .now = [] { return std::chrono::steady_clock::now(); },
            .catchStopSignals = [] {},
            .stopRequested = [] { return false; },
            .outputColumns = {},
            .history = history,
        };
        // The fixed part goes in front: run({"--yes"}) becomes `update --json --image <path>
        // --yes`.
        arguments.insert(arguments.begin(), {"update", "--json", "--image", image().string()});
        return static_cast<ExitCode>(cli::runCommandLine(arguments, environment));
    }

    // Whether anything reached the device that changes it: a marker write, the preparation, the
    // erase or a block. The poll's reads change nothing.
    bool deviceWritten() const {
        // The log reaches back to the last clearLog(), so a test that has already updated the
        // device must clear it before asking again.
        for (const std::uint8_t command : device->commands()) {
            if (command == Cmd::WriteParam || command == Cmd::PrepareUpdate ||
                command == Cmd::EraseProgram || command == Cmd::WriteBlock) {
                return true;
            }
        }
        return false;
    }

    // Reads the full image area, so comparing it with `bytes` also catches a partial write.
    std::vector<std::uint8_t> written() const {
        return device->programBytes(ImageFirstAddress, ImageSize);
    }

    // The first record read is taken as the newest. An empty history gives a blank record, so the
    // checks on it fail instead of reading the front of an empty vector.
    UpdateRecord lastRecord() const {
        const std::vector<UpdateRecord> records = history->read({});
        return records.empty() ? UpdateRecord{} : records.front();
    }

    // Declared before `history`, whose initializer uses this path. Members are destroyed in
    // reverse order, so the fixture lets go of the history before the directory is removed.
    QTemporaryDir dir;
    SimHidBus bus;
    std::shared_ptr<VirlokDevice> device = std::make_shared<VirlokDevice>();
    std::vector<std::uint8_t> bytes = notPlaceholderImage();
    SigningKey key;
    TrustSources trust;
    std::shared_ptr<UpdateHistory> history = std::make_shared<UpdateHistory>(
        std::filesystem::path(dir.path().toStdString()) / "history.sqlite");
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
};

struct Refusal {
    const char* name;
    // Called after the loop has restored the image, trust and version and removed the signature,
    // so each row states only its own difference.
    std::function<void(SignedUpdateTest&)> make;
    const char* word;
    // Besides the file: the signer's key ID names the key that signed it.
    bool namesKey;
};

TEST_F(SignedUpdateTest, EachRefusalSendsNothingAndGivesItsWordAndExitCode) {
    // Edits the signature file as text. `from` must occur in it: otherwise find gives npos and
    // replace throws.
    const auto tamper = [](SignedUpdateTest& t, const std::string& from, const std::string& to) {
        std::ifstream in(t.signatureFile(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // Closed before the same path is reopened for writing, which truncates it.
        in.close();
        text.replace(text.find(from), from.size(), to);
        std::ofstream(t.signatureFile(), std::ios::binary) << text;
    };
    const Refusal refusals[] = {
        {"a byte of the image changed",
         [](SignedUpdateTest& t) {
             t.key.sign(t.image());
             // One bit flips after signing. The length still matches the manifest, so only the
             // signature can be at fault.
             t.bytes[0x1000] ^= 0x10;
             writeBytes(t.image(), t.bytes);
         },
         "bad-signature", true},
        {"the signed manifest changed",
         [&](SignedUpdateTest& t) {
             // 114688 is the image's true length in bytes; the wrong-size row below differs from
             // it by one.
             t.key.sign(t.image(), "model=18 version=I1.09 size=114688");
             tamper(t, "version=I1.09", "version=I1.99");
         },
         "bad-signature", true},
        {"a key nobody trusts", [](SignedUpdateTest& t) { SigningKey().sign(t.image()); },
         "untrusted-key", true},
        {"a revoked key",
         [](SignedUpdateTest& t) {
             t.key.sign(t.image());
             // The key stays in the trusted set as well, so this row shows that revocation
             // outweighs trust.
             t.trust.builtInRevoked = {t.key.idText()};
         },
         "revoked-key", true},
        {"another model",
         [](SignedUpdateTest& t) { t.key.sign(t.image(), "model=17 version=I1.09 size=114688"); },
         "other-model", true},
        {"a wrong size",
         [](SignedUpdateTest& t) { t.key.sign(t.image(), "model=18 version=I1.09 size=114689"); },
         "other-model", true},
        {"a lower version than the device's",
         [](SignedUpdateTest& t) {
             t.key.sign(t.image());
             t.device->setVersion("I1.10");
         },
         "older-version", false},
        {"a version not comparable with the device's",
         [](SignedUpdateTest& t) {
             t.key.sign(t.image());
             // The leading letter differs, so neither version counts as newer, and the pair is
             // refused under the same word as an older image.
             t.device->setVersion("K2.00");
         },
         "older-version", false},
        {"no signature", [](SignedUpdateTest&) {}, "unsigned", false},
    };
    // Taken once before the loop: no row may write, so the same bytes must hold after each of
    // them.
    const std::vector<std::uint8_t> before = written();
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        bytes = notPlaceholderImage();
        writeBytes(image(), bytes);
        // Clears the previous row's signature, which the "no signature" row depends on. Removing a
        // file that is not there is no error.
        std::filesystem::remove(signatureFile());
        trust = key.trustedAlone();
        device->setVersion("I1.08");
        refusal.make(*this);
        // Cleared last, just before the run, so the log holds this run's commands only.
        device->clearLog();

        // With --yes no question waits for an answer, so the refusal cannot come from an
        // unanswered prompt.
        EXPECT_EQ(run({"--yes"}), ExitCode::ImageRefused) << err.str();
        EXPECT_FALSE(deviceWritten());
        EXPECT_EQ(written(), before);
        EXPECT_EQ(device->paramByte(FirmwareMarkerAddress), MarkerValid);
        const std::string word = std::string("\"outcome\":\"") + refusal.word + "\"";
        EXPECT_NE(out.str().find(word), std::string::npos) << out.str();
        EXPECT_NE(out.str().find("\"exit_code\":4"), std::string::npos) << out.str();
        const UpdateRecord record = lastRecord();
        EXPECT_EQ(record.outcome, refusal.word);
        EXPECT_TRUE(record.refused);
        // Fatal, because the lines below dereference the reason.
        ASSERT_TRUE(record.reason);
        EXPECT_NE(record.reason->find(image().string()), std::string::npos) << *record.reason;
        if (refusal.namesKey) {
            // The ID is read back from the signature file because the untrusted row signs with a
            // temporary key that no longer exists here.
            std::ifstream in(signatureFile(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            const std::string id = keyIdText(parseSignature(text).keyId);
            EXPECT_NE(record.reason->find(id), std::string::npos) << *record.reason;
        }
    }
}

// Both of minisign's signatures are taken and written; the question before names the version,
// the signer's key and the whole SHA-256, and the record and --json keep the first two.
TEST_F(SignedUpdateTest, AGoodSignatureIsWrittenAndNamedInTheQuestionAndTheRecord) {
    for (const bool prehashed : {true, false}) {
        SCOPED_TRACE(prehashed ? "ED" : "Ed");
        bytes = notPlaceholderImage();
        // Makes the two images differ. With equal bytes the second turn would pass on what the
        // first had written.
        bytes[7] = prehashed ? 1 : 2;
        writeBytes(image(), bytes);
        key.sign(image(), ManifestOf109, prehashed);

        // Without --yes the question is asked, and the Cyrillic letter answers yes.
        EXPECT_EQ(run({}, "д\n"), ExitCode::Success) << err.str();
        EXPECT_EQ(written(), bytes);
        EXPECT_EQ(device->paramByte(FirmwareMarkerAddress), MarkerValid);
        const std::string question = "Образ: версия I1.09, подписан ключом " + key.idText() +
                                     ", SHA-256 " + sha256Hex(bytes) + "\n";
        EXPECT_NE(err.str().find(question), std::string::npos) << err.str();
        EXPECT_NE(out.str().find("\"image_version\":\"I1.09\",\"signer_key\":\"" + key.idText() +
                                 "\",\"image_unsigned\":false"),
                  std::string::npos)
            << out.str();
        const UpdateRecord record = lastRecord();
        EXPECT_EQ(record.outcome, "succeeded");
        EXPECT_EQ(record.imageVersion, "I1.09");
        EXPECT_EQ(record.signerKey, key.idText());
        EXPECT_FALSE(record.imageUnsigned);
    }
}

// The same version may be written again, a newer one always; a device whose firmware is not
// valid takes any trusted image, whatever version it reported; an older one needs the option.
TEST_F(SignedUpdateTest, AnOlderImageNeedsAllowOlderExceptOnADeviceToRepair) {
    // Signed once as I1.09; the cases vary only the device and the options.
    key.sign(image());
    struct Case {
        const char* deviceVersion;
        std::uint8_t marker;
        std::vector<std::string> options;
        ExitCode code;
    };
    // Against I1.09, a device at I1.10 is refused, then accepted with --allow-older, and accepted
    // without it once its marker is erased. The K2.00 row shows that the option also covers
    // versions that cannot be compared.
    const Case cases[] = {
        {"I1.09", MarkerValid, {"--yes"}, ExitCode::Success},
        {"I1.08", MarkerValid, {"--yes"}, ExitCode::Success},
        {"I1.10", MarkerValid, {"--yes"}, ExitCode::ImageRefused},
        {"I1.10", MarkerValid, {"--yes", "--allow-older"}, ExitCode::Success},
        {"K2.00", MarkerValid, {"--yes", "--allow-older"}, ExitCode::Success},
        {"I1.10", MarkerErased, {"--yes"}, ExitCode::Success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.deviceVersion) + (c.marker == MarkerValid ? " valid" : " 0x88"));
        // Version and marker are both set again for each case, since a successful update before it
        // leaves the device with valid firmware.
        device->setVersion(c.deviceVersion);
        device->setParamByte(FirmwareMarkerAddress, c.marker);
        device->clearLog();
        EXPECT_EQ(run(c.options), c.code) << err.str() << out.str();
        EXPECT_EQ(deviceWritten(), c.code == ExitCode::Success);
        // The refusal has to name the option that would lift it.
        if (c.code == ExitCode::ImageRefused) {
            EXPECT_NE(out.str().find("--allow-older"), std::string::npos) << out.str();
        }
    }
}

// A developer's own unsigned build goes with --allow-unsigned, said on standard error and kept
// in the record and --json; the image's source and the outcome stay what they are.
TEST_F(SignedUpdateTest, AllowUnsignedWritesAndLeavesItsTrace) {
    // SetUp writes no signature file, so the image is unsigned here.
    EXPECT_EQ(run({"--yes", "--allow-unsigned"}), ExitCode::Success) << err.str();
    EXPECT_EQ(written(), bytes);
    EXPECT_NE(err.str().find("--allow-unsigned"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find(image().string()), std::string::npos) << err.str();
    EXPECT_NE(out.str().find("\"outcome\":\"succeeded\""), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\"image_version\":null,\"signer_key\":null,\"image_unsigned\":true"),
              std::string::npos)
        << out.str();
    const UpdateRecord record = lastRecord();
    EXPECT_EQ(record.outcome, "succeeded");
    EXPECT_EQ(record.imageSource, "file");
    EXPECT_TRUE(record.imageUnsigned);
    EXPECT_FALSE(record.signerKey);
    EXPECT_NE(imageText(record).toStdString().find("без подписи"), std::string::npos);

    // It lifts only the signature: a signed image for another device is refused all the same.
    key.sign(image(), "model=19 version=I1.09 size=114688");
    // The successful run above left its writes in the log, and they would make deviceWritten()
    // true.
    device->clearLog();
    EXPECT_EQ(run({"--yes", "--allow-unsigned"}), ExitCode::ImageRefused);
    EXPECT_FALSE(deviceWritten());
    EXPECT_NE(out.str().find("\"outcome\":\"other-model\""), std::string::npos) << out.str();
}

// A key the administrator put where another account could change it is passed over, said in
// one line naming the file, and an image it signed is refused as signed by an unknown key.
TEST_F(SignedUpdateTest, AKeyFileAnotherAccountCouldChangeIsIgnoredAndSaid) {
    // Changing a file's owner below needs root as well.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the keys' owner is root only where the tests run as root";
    }
    const std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "keys";
    std::filesystem::create_directory(folder);
    const std::filesystem::path keyFile = folder / "vendor.pub";
    key.writePublicKey(keyFile);
    ::chmod(keyFile.c_str(), 0644);
    // The directory is the only source of keys, so no built-in key can vouch for the image.
    trust = {.builtInKeys = {}, .builtInRevoked = {}, .keysDirectory = folder, .revokedFile = {}};
    key.sign(image());
    // The control: with mode 0644 and root as owner the key is accepted, so the refusals below
    // come from the loosening alone.
    EXPECT_EQ(run({"--yes"}), ExitCode::Success) << err.str();

    // Mode 0646 adds the write bit for others; 65534 is the usual ID of nobody.
    for (const auto& [name, loosen] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"writable by others", [&] { ::chmod(keyFile.c_str(), 0646); }},
             {"owned by nobody", [&] { ASSERT_EQ(::chown(keyFile.c_str(), 65534, 65534), 0); }}}) {
        SCOPED_TRACE(name);
        ::chmod(keyFile.c_str(), 0644);
        // Mode and owner are both restored before loosening, so each turn tests one fault and not
        // the sum of two.
        ASSERT_EQ(::chown(keyFile.c_str(), 0, 0), 0);
        loosen();
        device->clearLog();
        EXPECT_EQ(run({"--yes"}), ExitCode::ImageRefused);
        EXPECT_FALSE(deviceWritten());
        EXPECT_NE(out.str().find("\"outcome\":\"untrusted-key\""), std::string::npos);
        // Only the start of the line is matched, up to the file's path and the word for skipped;
        // the reason that follows is left open.
        EXPECT_NE(err.str().find("Файл ключа " + keyFile.string() + " пропущен: "),
                  std::string::npos)
            << err.str();
    }
}

}  // namespace
}  // namespace virlok::test
