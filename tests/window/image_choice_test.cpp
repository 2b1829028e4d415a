// Which firmware image an update sends: a file named at start, the built-in one or the system's,
// the checks of a file before it is read, and the refusal to give a real device the placeholder.

#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/application.h"
#include "image/firmware_image.h"
#include "image/image_choice.h"
#include "platform/error.h"
#include "platform/plural.h"
#include "protocol/commands.h"
#include "support/device_lines.h"
#include "support/forwarding_backend.h"
#include "support/image_file.h"
#include "support/signing_key.h"
#include "support/virlok_fixture.h"

namespace virlok::test {
namespace {

// SHA-256 of 0x1C000 zero bytes, first 12 digits.
const std::string ZerosSha256Prefix = "96c94d082610";

class ImageFileTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
        writeBytes(path, bytes);
        return path;
    }

    std::string dir() const { return dir_.path().toStdString(); }

private:
    QTemporaryDir dir_;
};

TEST_F(ImageFileTest, FileOfTheRightSizeIsTakenAndNamedWithItsDigest) {
    const std::string path = write("firmware.bin", std::vector<std::uint8_t>(ImageSize, 0));
    const FirmwareChoice choice = FirmwareChoice::fromFile(path);
    EXPECT_FALSE(choice.isPlaceholder());
    EXPECT_EQ(choice.sha256Prefix(), ZerosSha256Prefix);
    EXPECT_EQ(choice.describe(),
              "Образ прошивки из файла " + path + ", SHA-256 " + ZerosSha256Prefix);
    EXPECT_TRUE(std::all_of(choice.bytes().begin(), choice.bytes().end(),
                            [](std::uint8_t byte) { return byte == 0; }));
}

// Each is refused before its content is read: a FIFO without a writer would hang a plain
// open, /dev/zero never ends, and a file of gigabytes would be read whole.
TEST_F(ImageFileTest, UnfitFilesAreRefusedWithTheirNameAndWhy) {
    const std::string fifo = dir() + "/fifo.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir() + "/huge.bin";
    // Sparse: three gigabytes that take no room on the disk.
    writeBytes(huge, {});
    std::filesystem::resize_file(huge, 3'000'000'000);
    const std::string dangling = dir() + "/dangling.bin";
    std::filesystem::create_symlink(dir() + "/nowhere.bin", dangling);
    const std::vector<std::uint8_t> placeholder = placeholderImage();
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"missing", dir() + "/missing.bin", {"missing.bin", "не найден"}},
        {"dangling link", dangling, {"dangling.bin", "не найден"}},
        {"short",
         write("short.bin", std::vector<std::uint8_t>(1000, 1)),
         {"short.bin", "1000 байт", "ровно 114688 байт"}},
        {"long",
         write("long.bin", std::vector<std::uint8_t>(ImageSize + 1, 1)),
         {"long.bin", "114689 байт"}},
        {"empty", write("empty.bin", {}), {"empty.bin", "0 байт"}},
        {"huge", huge, {"huge.bin", "3000000000 байт"}},
        {"directory", dir(), {dir(), "каталог"}},
        {"fifo", fifo, {"fifo.bin", "FIFO"}},
        {"device node", "/dev/zero", {"/dev/zero", "файл устройства"}},
        {"placeholder", write("placeholder.bin", placeholder), {"placeholder.bin", "заглушку"}},
    };
    for (const Case& c : cases) {
        try {
            FirmwareChoice::fromFile(c.path);
            ADD_FAILURE() << c.name << " was taken";
        } catch (const VirlokError& error) {
            for (const std::string& part : c.told) {
                EXPECT_NE(std::string(error.what()).find(part), std::string::npos)
                    << c.name << ": " << error.what();
            }
        }
    }
}

// Under the C locale the system says them in English: the line a user reads keeps to the
// program's own words, and the system's text comes only as the detail standard error adds.
TEST_F(ImageFileTest, FailuresOfTheSystemAreToldInTheProgramsWords) {
    const std::string unreadable = write("unreadable.bin", std::vector<std::uint8_t>(ImageSize));
    ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
    struct Case {
        const char* name;
        std::string path;
        int error;
        std::string told;
    };
    std::vector<Case> cases = {
        {"missing", dir() + "/missing.bin", ENOENT, "missing.bin не найден"},
        {"under a file", unreadable + "/firmware.bin", ENOTDIR, "firmware.bin не найден"},
    };
    // Root reads a file whatever its mode says.
    if (::geteuid() != 0) {
        cases.push_back({"no permission", unreadable, EACCES,
                         "unreadable.bin не читается: нет прав на чтение"});
    }
    for (const Case& c : cases) {
        try {
            FirmwareChoice::fromFile(c.path);
            ADD_FAILURE() << c.name << " was taken";
        } catch (const VirlokError& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find(c.told), std::string::npos) << c.name << ": " << what;
            EXPECT_EQ(what.find(std::strerror(c.error)), std::string::npos) << c.name;
            EXPECT_EQ(error.detail(), std::string(std::strerror(c.error)) + " (errno " +
                                          std::to_string(c.error) + ")")
                << c.name;
            EXPECT_EQ(errorReport(error), what + "\n  сообщение системы: " + error.detail());
        }
    }
}

TEST(PluralTest, CountsTakeTheNounFormTheirNumberAsks) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 байт"},     {1, "1 байт"},     {2, "2 байта"},      {3, "3 байта"},
        {4, "4 байта"},    {5, "5 байт"},     {11, "11 байт"},     {12, "12 байт"},
        {14, "14 байт"},   {21, "21 байт"},   {22, "22 байта"},    {111, "111 байт"},
        {112, "112 байт"}, {101, "101 байт"}, {1000, "1000 байт"}, {114688, "114688 байт"},
    };
    for (const auto& [count, text] : cases) {
        EXPECT_EQ(bytesCount(count), text);
    }
    EXPECT_EQ(countOf(21, "устройство", "устройства", "устройств"), "21 устройство");
    EXPECT_EQ(countOf(3, "устройство", "устройства", "устройств"), "3 устройства");
}

class ImageOrderTest : public ImageFileTest {
protected:
    std::span<const std::uint8_t, ImageSize> builtIn() const {
        return std::span<const std::uint8_t, ImageSize>(builtIn_.data(), ImageSize);
    }
    std::vector<std::uint8_t> builtIn_ = notPlaceholderImage();
    std::vector<std::uint8_t> placeholder_ = placeholderImage();
};

// `--image` first, then real firmware built in, then the system's location (the administrator's
// copy before the package's), and the placeholder only when none of them is there.
TEST_F(ImageOrderTest, EachSourceIsTakenInItsTurn) {
    const std::string given = write("given.bin", std::vector<std::uint8_t>(ImageSize, 1));
    const std::string local = write("local.bin", std::vector<std::uint8_t>(ImageSize, 2));
    const std::string packaged = write("packaged.bin", std::vector<std::uint8_t>(ImageSize, 3));
    const std::string absent = dir() + "/absent.bin";
    const std::span<const std::uint8_t, ImageSize> placeholder(placeholder_.data(), ImageSize);
    struct Case {
        const char* name;
        ImageSources sources;
        ImageSource source;
        std::string path;
    };
    const Case cases[] = {
        {"file before all", {given, builtIn(), false, {local}}, ImageSource::File, given},
        {"real built-in before the system's",
         {{}, builtIn(), false, {local}},
         ImageSource::BuiltIn,
         ""},
        {"system's in a placeholder build",
         {{}, placeholder, true, {absent, local, packaged}},
         ImageSource::System,
         local},
        {"the package's when the administrator's is absent",
         {{}, placeholder, true, {absent, packaged}},
         ImageSource::System,
         packaged},
        {"placeholder when nothing is there",
         {{}, placeholder, true, {absent}},
         ImageSource::Placeholder,
         ""},
    };
    for (const Case& c : cases) {
        const FirmwareChoice choice = FirmwareChoice::resolve(c.sources);
        EXPECT_EQ(choice.source(), c.source) << c.name;
        EXPECT_EQ(choice.path(), c.path) << c.name;
        EXPECT_EQ(choice.isPlaceholder(), c.source == ImageSource::Placeholder) << c.name;
    }
    const FirmwareChoice system = FirmwareChoice::resolve({{}, placeholder, true, {packaged}});
    EXPECT_EQ(system.describe(), "Образ прошивки из системного каталога: " + packaged +
                                     ", SHA-256 " + system.sha256Prefix());
    EXPECT_EQ(system.bytes()[0], 3);
}

// An unfit file in the system's location is refused with its reason, not passed over for the
// placeholder: the administrator learns why the devices are not updated.
TEST_F(ImageOrderTest, UnfitSystemFileIsRefused) {
    const std::string shortFile = write("short.bin", std::vector<std::uint8_t>(3, 0));
    const std::span<const std::uint8_t, ImageSize> placeholder(placeholder_.data(), ImageSize);
    try {
        FirmwareChoice::resolve({{}, placeholder, true, {shortFile}});
        ADD_FAILURE() << "a 3-byte system image was taken";
    } catch (const VirlokError& error) {
        EXPECT_NE(std::string(error.what()).find(shortFile + " имеет 3 байта"), std::string::npos)
            << error.what();
    }
}

TEST(ImageChoiceTest, PlaceholderSaysSo) {
    const std::vector<std::uint8_t> placeholder = placeholderImage();
    const FirmwareChoice choice = placeholderChoice(placeholder);
    EXPECT_TRUE(choice.isPlaceholder());
    EXPECT_TRUE(isPlaceholderImage(choice.bytes()));
    EXPECT_EQ(choice.describe(),
              "В программу не встроен образ прошивки: заглушка для имитатора, "
              "SHA-256 " +
                  choice.sha256Prefix());
    EXPECT_EQ(choice.sha256Prefix().size(), 12u);
    EXPECT_EQ(choice.sourceWords(), "Образ прошивки: заглушка");
}

// One byte changed anywhere makes an image firmware that a real device may get: the check
// looks at every byte, whichever way the build makes it.
TEST(ImageChoiceTest, PlaceholderWithOneByteChangedIsNotThePlaceholder) {
    const std::vector<std::uint8_t> placeholder = placeholderImage();
    ASSERT_TRUE(isPlaceholderImage(placeholder));
    constexpr auto Size = static_cast<std::size_t>(ImageSize);
    for (const std::size_t changed : {std::size_t{0}, Size / 2, Size - 1}) {
        std::vector<std::uint8_t> image = placeholder;
        image[changed] ^= 0x01;
        EXPECT_FALSE(isPlaceholderImage(image)) << "byte " << changed << " changed";
    }
}

// Whatever this build carries, the built-in image says what it is.
TEST(ImageChoiceTest, BuiltInImageIsTheBuildsOwn) {
    const FirmwareChoice choice = FirmwareChoice::builtIn();
    EXPECT_EQ(choice.isPlaceholder(), firmwareImageIsPlaceholder());
    EXPECT_EQ(isPlaceholderImage(choice.bytes()), firmwareImageIsPlaceholder());
}

TEST_F(ImageFileTest, ImageOptionNamesTheFile) {
    const std::string path = write("firmware.bin", std::vector<std::uint8_t>(ImageSize, 0));
    const QString file = QString::fromStdString(path);
    const QString program = QStringLiteral("virlok-updater");
    const std::vector<std::uint8_t> placeholder = placeholderImage();
    const ImageSources nothingElse{
        .file = {},
        .builtIn = std::span<const std::uint8_t, ImageSize>(placeholder.data(), ImageSize),
        .builtInIsPlaceholder = true,
        .systemFiles = {}};
    EXPECT_TRUE(firmwareFromArguments({program}, nothingElse).isPlaceholder());
    EXPECT_EQ(firmwareFromArguments({program, "--image", file}).sha256Prefix(), ZerosSha256Prefix);
    EXPECT_EQ(firmwareFromArguments({program, "-platform", "offscreen", "--image=" + file})
                  .sha256Prefix(),
              ZerosSha256Prefix);
    EXPECT_THROW(firmwareFromArguments({program, "--image"}), VirlokError);
    EXPECT_THROW(firmwareFromArguments({program, "--image", file + ".missing"}), VirlokError);
}

class RealDeviceTest : public VirlokFixture {
protected:
    void openRealLooking(FirmwareChoice firmware) {
        form = std::make_unique<TMForm>(std::make_unique<RealLookingBackend>(bus.makeBackend()),
                                        std::move(firmware));
        settle();
        switchPoll(false);
        pollTick();
        device->clearLog();
    }

    // The source, the file, the digest, the version and the signer's key, each on a line of
    // its own that the list shows whole; a path too wide for it is shortened in its middle and
    // whole in its tooltip.
    void expectImageLinesReadable(const std::string& path) {
        const QStringList shown = lines().mid(1);
        ASSERT_EQ(shown.size(), 5) << shown.join('|').toStdString();
        EXPECT_EQ(shown[0], QStringLiteral("Образ прошивки: из файла"));
        EXPECT_EQ(form->LB->item(2)->toolTip(), QString::fromStdString(path));
        EXPECT_EQ(shown[2], QStringLiteral("SHA-256 ") +
                                QString::fromStdString(form->Firmware.sha256Prefix()));
        const int room = form->LB->lineRoom();
        EXPECT_GT(room, 150);
        for (const QString& line : shown) {
            EXPECT_LE(form->LB->fontMetrics().horizontalAdvance(line), room) << line.toStdString();
        }
    }
};

// The source, the file and the digest each on a line of its own that the list shows whole; a
// path too wide for it is shortened in the middle and whole in its tooltip.
TEST_F(RealDeviceTest, PlaceholderIsNeverWrittenToARealDevice) {
    const std::vector<std::uint8_t> placeholder = placeholderImage();
    openRealLooking(placeholderChoice(placeholder));
    form->B1Click();
    settle();
    EXPECT_TRUE(device->requests().empty());
    EXPECT_EQ(lines(),
              (QStringList{
                  QStringLiteral("Вирлок-18 подключен"),
                  QStringLiteral("Обновление невозможно: в программу не встроен образ прошивки")}));
    EXPECT_NE(device->paramByte(FirmwareMarkerAddress), MarkerErased);
}

TEST_F(RealDeviceTest, ImageFromAFileIsWhatTheDeviceGets) {
    QTemporaryDir dir;
    std::vector<std::uint8_t> bytes(ImageSize);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        bytes[index] = static_cast<std::uint8_t>(index * 7 + index / 256);
    }
    const std::string path =
        dir.filePath("a folder whose name is far wider than the list/firmware.bin").toStdString();
    std::filesystem::create_directory(std::filesystem::path(path).parent_path());
    writeBytes(path, bytes);
    const SigningKey vendor;
    vendor.sign(path);
    ImageSources rules;
    rules.trust = vendor.trustedAlone();
    openRealLooking(FirmwareChoice::fromFile(path, rules));
    form->announceFirmware();
    expectImageLinesReadable(path);
    EXPECT_EQ(lines().mid(4),
              (QStringList{QStringLiteral("Версия I1.09"),
                           QStringLiteral("Ключ ") + QString::fromStdString(vendor.idText())}));

    form->B1Click();
    ASSERT_TRUE(runUntil([&] { return lines().contains(Succeeded); }));
    EXPECT_EQ(device->programBytes(ImageFirstAddress, ImageSize), bytes);
    EXPECT_EQ(device->paramByte(FirmwareMarkerAddress), MarkerValid);
}

// The window refuses an image whose signature does not hold as the command line does: the
// click sends nothing, and the list says why, naming the file and the key.
TEST_F(RealDeviceTest, AnImageSignedByAnUnknownKeySendsNothingFromTheWindow) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("firmware.bin").toStdString();
    writeBytes(path, notPlaceholderImage());
    const SigningKey stranger;
    stranger.sign(path);
    ImageSources rules;
    rules.trust = SigningKey().trustedAlone();
    openRealLooking(FirmwareChoice::fromFile(path, rules));
    form->B1Click();
    settle();
    EXPECT_TRUE(device->requests().empty());
    ASSERT_FALSE(lines().isEmpty());
    EXPECT_TRUE(lines().back().contains(QString::fromStdString(path)));
    EXPECT_TRUE(lines().back().contains(QString::fromStdString(stranger.idText())));
    EXPECT_NE(device->paramByte(FirmwareMarkerAddress), MarkerErased);
}

// An image older than the device's firmware is asked about, "no" the default: nothing is sent
// until the user says yes.
TEST_F(RealDeviceTest, TheWindowAsksBeforeWritingAnOlderImage) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("firmware.bin").toStdString();
    const std::vector<std::uint8_t> bytes = notPlaceholderImage();
    writeBytes(path, bytes);
    const SigningKey vendor;
    vendor.sign(path);
    ImageSources rules;
    rules.trust = vendor.trustedAlone();
    device->setVersion("I1.10");
    openRealLooking(FirmwareChoice::fromFile(path, rules));

    answer = false;
    form->B1Click();
    settle();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].text.contains(QStringLiteral("I1.09")));
    EXPECT_TRUE(questions[0].text.contains(QStringLiteral("I1.10")));
    EXPECT_TRUE(requestsOf(Cmd::WriteParam).empty());
    EXPECT_TRUE(requestsOf(Cmd::EraseProgram).empty());

    answer = true;
    pollTick();
    form->B1Click();
    ASSERT_TRUE(runUntil([&] { return lines().contains(Succeeded); }));
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(device->programBytes(ImageFirstAddress, ImageSize), bytes);
}

}  // namespace
}  // namespace virlok::test
