// Which firmware image an update sends: the built-in one or a file named at start, its checks,
// and the refusal to give a real device the placeholder.

#include <QTemporaryDir>
#include <vector>

#include "app/application.h"
#include "device/commands.h"
#include "platform/error.h"
#include "support/forwarding_backend.h"
#include "support/image_file.h"
#include "support/virlok_fixture.h"
#include "update/firmware_image.h"
#include "update/image_choice.h"

namespace virlok::test {
namespace {

// SHA-256 of 0x1C000 zero bytes, first 12 digits.
const std::string ZerosSha256Prefix = "96c94d082610";

// Gives each test a temporary directory for its image files, which is removed with the fixture.
class ImageFileTest : public ::testing::Test {
protected:
    // Returns the full path, because the messages under test are checked for the file's name.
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

// Each refusal must name the file and the reason. For a wrong size that means both numbers, such
// as 114689 bytes found against 114688 needed.
TEST_F(ImageFileTest, UnfitFilesAreRefusedWithTheirNameAndWhy) {
    const auto builtIn = FirmwareImage();
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> told;
    };
    // The files are written while this table is built. The last case has the right size and is
    // refused for its content alone, so the placeholder cannot come in by way of a file.
    const Case cases[] = {
        {"missing", dir() + "/missing.bin", {"missing.bin", "не открывается"}},
        {"short",
         write("short.bin", std::vector<std::uint8_t>(1000, 1)),
         {"short.bin", "1000 байт", "114688 байт"}},
        {"long",
         write("long.bin", std::vector<std::uint8_t>(ImageSize + 1, 1)),
         {"long.bin", "114689 байт", "114688 байт"}},
        {"empty", write("empty.bin", {}), {"empty.bin", "0 байт"}},
        {"directory", dir(), {dir(), "не читается"}},
        {"placeholder",
         write("placeholder.bin", {builtIn.begin(), builtIn.end()}),
         {"placeholder.bin", "заглушку"}},
    };
    for (const Case& c : cases) {
        try {
            FirmwareChoice::fromFile(c.path);
            // Reached only when fromFile() returned without throwing. An exception of another type
            // is not caught below and fails the test as well.
            ADD_FAILURE() << c.name << " was taken";
        } catch (const VirlokError& error) {
            for (const std::string& part : c.told) {
                EXPECT_NE(std::string(error.what()).find(part), std::string::npos)
                    << c.name << ": " << error.what();
            }
        }
    }
}

// The test build carries the placeholder.
TEST(ImageChoiceTest, BuiltInPlaceholderSaysSo) {
    const FirmwareChoice choice = FirmwareChoice::builtIn();
    EXPECT_TRUE(choice.isPlaceholder());
    // The flag and the check of the bytes must agree, since a file's content is judged by its
    // bytes too.
    EXPECT_TRUE(isPlaceholderImage(choice.bytes()));
    EXPECT_EQ(choice.describe(),
              "В программу не встроен образ прошивки: заглушка для имитатора, "
              "SHA-256 " +
                  choice.sha256Prefix());
    EXPECT_EQ(choice.sha256Prefix().size(), 12u);
}

// Without the option the built-in image is used. Both spellings, a separate value and one after
// "=", must lead to the same file. An option without a value or with a missing file throws, and
// does not fall back to the built-in image.
TEST_F(ImageFileTest, ImageOptionNamesTheFile) {
    const std::string path = write("firmware.bin", std::vector<std::uint8_t>(ImageSize, 0));
    const QString file = QString::fromStdString(path);
    const QString program = QStringLiteral("virlok-updater");
    EXPECT_TRUE(firmwareFromArguments({program}).isPlaceholder());
    EXPECT_EQ(firmwareFromArguments({program, "--image", file}).sha256Prefix(), ZerosSha256Prefix);
    EXPECT_EQ(firmwareFromArguments({program, "--image=" + file}).sha256Prefix(),
              ZerosSha256Prefix);
    EXPECT_THROW(firmwareFromArguments({program, "--image"}), VirlokError);
    EXPECT_THROW(firmwareFromArguments({program, "--image", file + ".missing"}), VirlokError);
}

// Puts the window on the simulated bus through a backend that makes the device pass for a real
// one, so that the rules for real hardware apply while its memory can still be inspected.
class RealDeviceTest : public VirlokFixture {
protected:
    void openRealLooking(FirmwareChoice firmware) {
        form = std::make_unique<TMForm>(std::make_unique<RealLookingBackend>(bus.makeBackend()),
                                        std::move(firmware));
        settle();
        // The poll is switched off and run once by hand, so the window has its first reading but
        // no later tick adds requests. The log is cleared last: what it holds afterwards comes
        // from the test's own clicks.
        form->Timer1->setEnabled(false);
        form->Timer1Timer();
        device->clearLog();
    }
};

TEST_F(RealDeviceTest, PlaceholderIsNeverWrittenToARealDevice) {
    openRealLooking(FirmwareChoice::builtIn());
    form->B1Click();
    // The refusal must come before the first request. Even the marker must stay as it was, because
    // erasing it would leave the device without valid firmware and with nothing to write.
    EXPECT_TRUE(device->requests().empty());
    EXPECT_EQ(lines(),
              (QStringList{
                  QStringLiteral("Вирлок-18 подключен"),
                  QStringLiteral("Обновление невозможно: в программу не встроен образ прошивки")}));
    EXPECT_FALSE(form->Timer2->enabled());
    EXPECT_NE(device->paramByte(FirmwareMarkerAddress), MarkerErased);
}

TEST_F(RealDeviceTest, ImageFromAFileIsWhatTheDeviceGets) {
    QTemporaryDir dir;
    std::vector<std::uint8_t> bytes(ImageSize);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // The index / 256 term shifts each page of 256 bytes: index 0 gives 0, while index 256
        // gives 1792 + 1, cut to 1. A page written in its neighbour's place would therefore show.
        bytes[index] = static_cast<std::uint8_t>(index * 7 + index / 256);
    }
    const std::string path = dir.filePath("firmware.bin").toStdString();
    writeBytes(path, bytes);
    openRealLooking(FirmwareChoice::fromFile(path));
    form->announceFirmware();
    EXPECT_TRUE(lines().last().startsWith(QStringLiteral("Образ прошивки из файла ")));

    form->B1Click();
    // Asserted, so that memory is compared only after the update has reported success; the wait is
    // limited to 30 seconds.
    ASSERT_TRUE(
        runUntil([&] { return lines().contains(QStringLiteral("Прошивка успешно")); }, 30000));
    EXPECT_EQ(device->programBytes(ImageFirstAddress, ImageSize), bytes);
    EXPECT_EQ(device->paramByte(FirmwareMarkerAddress), MarkerValid);
}

}  // namespace
}  // namespace virlok::test
