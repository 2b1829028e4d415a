#pragma once

#include <sys/stat.h>

#include <QString>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/hid/hid_backend.h"
#include "sim/uhid/uhid_device.h"
#include "support/form_fixture.h"
#include "support/image_file.h"
#include "update/firmware_image.h"
#include "update/image_choice.h"

namespace virlok::test {

inline const QString Connected = QStringLiteral("Вирлок-18 подключен");
inline const QString Disconnected = QStringLiteral("Вирлок-18 отключен");

// A keyboard and a Вирлок-18 on the kernel's HID stack, both plugged in, and the window on the
// real hidapi backend, opened when a test asks for it.
class UhidFixture : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        keyboard = std::make_unique<UhidDevice>(keyboardIdentity(), nullptr);
        keyboard->plug();
        ASSERT_TRUE(waitUntil([] { return !nodeOf(KeyboardId).empty(); }, 5000))
            << "no hidraw node for the keyboard";
        model = std::make_shared<VirlokDevice>();
        device = std::make_unique<UhidDevice>(virlokIdentity(), model);
        plugAndWait();
    }

    void TearDown() override {
        FormFixture::TearDown();
        device.reset();
        keyboard.reset();
    }

    // As runUntil, but sleeping between rounds: a guest under emulation has little CPU, and
    // udevd, the kernel's workers and the device's thread need it to make progress.
    static bool waitUntil(const std::function<bool()>& done, int limitMs = 20000) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > limitMs) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::msleep(2);
        }
        return true;
    }

    // The devices here are real to the program: it sends them no placeholder, so the window
    // gets an image of the tests' own from a file, as a technician's `--image` would.
    TMForm& openRealForm() {
        form = std::make_unique<TMForm>(makeSystemHidBackend(), testImage());
        settle();
        return *form;
    }

    FirmwareChoice testImage() {
        const std::string path = imageDir_.filePath(QStringLiteral("test.bin")).toStdString();
        writeBytes(path, notPlaceholderImage());
        return FirmwareChoice::fromFile(path);
    }

    // The hidraw node of the Вирлок-18, once the kernel and udev have made it; empty when
    // it does not come.
    std::string waitForNode() {
        std::string node;
        waitUntil(
            [&] {
                node = virlokNode();
                return !node.empty();
            },
            5000);
        return node;
    }

    void plugAndWait() {
        device->plug();
        ASSERT_FALSE(waitForNode().empty()) << "no hidraw node for the Вирлок-18";
    }

    void unplugAndWait() {
        device->unplug();
        ASSERT_TRUE(waitUntil([&] { return virlokNode().empty(); }, 5000));
    }

    // What the kernel lists and what the window's controller holds, for a failure message.
    std::string devicesSeen() const {
        std::string text = "present:";
        for (const HidDeviceInfo& info : makeSystemHidBackend()->presentDevices()) {
            text += " " + info.path + "=" + info.identity;
        }
        text += "; held:";
        if (form) {
            for (const HidDevice* held : form->HID->devices()) {
                text += " " + held->info().path + "=" + held->info().identity +
                        (held->isPluggedIn() ? "+" : "-") + (held->isCheckedOut() ? "r" : "");
            }
            text += "; lines: " + lines().join(" | ").toStdString();
        }
        return text;
    }

    static constexpr const char* VirlokId = ":0000FF4D:0000F520";
    static constexpr const char* KeyboardId = ":0000046D:0000C31C";

    static std::string virlokNode() { return nodeOf(VirlokId); }

    // The node of the device with these identifiers, from sysfs; empty while there is none.
    static std::string nodeOf(const std::string& identifiers) {
        const std::filesystem::path classDir = "/sys/class/hidraw";
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(classDir, error)) {
            std::ifstream uevent(entry.path() / "device" / "uevent");
            std::string line;
            while (std::getline(uevent, line)) {
                if (line.find("HID_ID=") == 0 && line.find(identifiers) != std::string::npos) {
                    const std::string path = "/dev/" + entry.path().filename().string();
                    struct stat node {};
                    return ::stat(path.c_str(), &node) == 0 ? path : std::string();
                }
            }
        }
        return {};
    }

    std::shared_ptr<VirlokDevice> model;
    std::unique_ptr<UhidDevice> device;
    std::unique_ptr<UhidDevice> keyboard;

private:
    QTemporaryDir imageDir_;
};

}  // namespace virlok::test
