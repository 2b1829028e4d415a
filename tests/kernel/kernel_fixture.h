#pragma once

#include <sys/stat.h>

#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/session_thread.h"
#include "engine/update_texts.h"
#include "image/firmware_image.h"
#include "image/image_choice.h"
#include "platform/hid/hid_backend.h"
#include "protocol/commands.h"
#include "protocol/image_block.h"
#include "sim/virlok_device.h"
#include "support/end_at_once.h"
#include "support/form_fixture.h"
#include "support/image_file.h"

namespace virlok::test {

inline const QString Connected = QStringLiteral("Вирлок-18 подключен");
inline const QString Disconnected = QStringLiteral("Вирлок-18 отключен");
inline const QString AccessDenied =
    QStringLiteral("Нет доступа к Вирлок-18: установите правило udev 70-virlok.rules");

// The block writes that reached the device, in order.
inline std::vector<Report> blockRequests(const VirlokDevice& device) {
    std::vector<Report> blocks;
    for (const Report& request : device.requests()) {
        if (request[CommandByte] == Cmd::WriteBlock) {
            blocks.push_back(request);
        }
    }
    return blocks;
}

// Whether the program memory the image goes to holds it.
inline bool holdsTheImage(const VirlokDevice& device) {
    const auto image = notPlaceholderImage();
    const auto written = device.programBytes(ImageFirstAddress, ImageSize);
    return std::equal(image.begin(), image.end(), written.begin(), written.end());
}

// The first hidraw node whose sysfs entry passes `wanted`; empty while there is none.
inline std::string nodeWhere(const std::function<bool(const std::filesystem::path&)>& wanted) {
    const std::filesystem::path classDir = "/sys/class/hidraw";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(classDir, error)) {
        if (wanted(entry.path())) {
            const std::string path = "/dev/" + entry.path().filename().string();
            struct stat node {};
            return ::stat(path.c_str(), &node) == 0 ? path : std::string();
        }
    }
    return {};
}

// The node of the device with these identifiers, from sysfs; empty while there is none.
inline std::string nodeOf(const std::string& identifiers) {
    return nodeWhere([&](const std::filesystem::path& entry) {
        std::ifstream uevent(entry / "device" / "uevent");
        std::string line;
        while (std::getline(uevent, line)) {
            if (line.find("HID_ID=") == 0 && line.find(identifiers) != std::string::npos) {
                return true;
            }
        }
        return false;
    });
}

// What every kernel test needs besides its devices: waits that leave the guest CPU to the
// kernel, the window on the real hidapi backend, and a look at the kernel's nodes.
class KernelFixture : public FormFixture {
protected:
    static void SetUpTestSuite() { endAtOnceAfterASessionLeftBehind(); }

    static bool waitUntil(const std::function<bool()>& done, int limitMs = EventLimitMs) {
        return runSleepingUntil(done, limitMs);
    }

    // The devices here are real to the program: it sends them no placeholder, so the window
    // gets an image of the tests' own from a file, as a technician's `--image` would; unsigned,
    // as a developer's own build goes (`--allow-unsigned`): these tests are the HID stack's.
    TMForm& openRealForm() {
        form = std::make_unique<TMForm>(makeSystemHidBackend(), testImage());
        settle();
        return *form;
    }

    FirmwareChoice testImage() {
        ImageSources rules;
        rules.allowUnsigned = true;
        return FirmwareChoice::fromFile(testImagePath(), rules);
    }

    std::string testImagePath() {
        const std::string path = imageDir_.filePath(QStringLiteral("test.bin")).toStdString();
        writeBytes(path, notPlaceholderImage());
        return path;
    }

    // The window on the device, once it is in use, with the poll off: what a test then asks
    // of the session's exchange meets no tick of the poll.
    TMForm& openRealFormWithoutPoll() {
        openRealFormInstead();
        EXPECT_TRUE(waitUntil([&] { return activeDevice() != nullptr; })) << devicesSeen();
        switchPoll(false);
        settle();
        return *form;
    }

    // Runs `exchange` with the session's link on the session's thread, and shows what it
    // made the session send the window; returns what `exchange` returns.
    template <class Exchange>
    auto onLink(Exchange exchange) {
        return onSession([&](SessionSide& side) { return exchange(side.session.link()); });
    }

    // What the kernel lists and what the window's controller holds, for a failure message.
    std::string devicesSeen() {
        std::string text = "present:";
        for (const HidDeviceInfo& info : makeSystemHidBackend()->presentDevices()) {
            text += " " + info.path + "=" + info.identity;
        }
        text += "; held:";
        if (form) {
            text += onSession([](SessionSide& side) {
                std::string held;
                for (const HidDevice* device : side.devices.devices()) {
                    held += " " + device->info().path + "=" + device->info().identity +
                            (device->isPluggedIn() ? "+" : "-") +
                            (device->isCheckedOut() ? "r" : "");
                }
                return held;
            });
            text += "; lines: " + lines().join(" | ").toStdString();
        }
        return text;
    }

    // What `udevadm info` prints with these options for the node.
    static std::string udevInfo(const std::string& node,
                                const std::string& options = "--query=property") {
        std::string output;
        const std::string command = "udevadm info " + options + " --name=" + node;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
                output += buffer;
            }
            ::pclose(pipe);
        }
        return output;
    }

    bool updateFinished() const {
        return lines().contains(UpdateSucceededLine) || lines().contains(UpdateStoppedLine);
    }

    void openAndWaitForThePoll() {
        openRealForm();
        ASSERT_TRUE(waitUntil([&] { return form->B1->isEnabled(); }));
        model->clearLog();
    }

    // A click on the update button and everything the device must hold after it; the time it
    // took, for the log.
    void updateInTheWindow(const char* road) {
        openAndWaitForThePoll();
        QElapsedTimer clock;
        clock.start();
        form->B1->click();
        ASSERT_TRUE(waitUntil([&] { return updateFinished(); }, 300000));
        std::printf("update in the window over %s: %.1f s\n", road,
                    static_cast<double>(clock.elapsed()) / 1000);

        EXPECT_EQ(lines().last(), UpdateSucceededLine);
        EXPECT_EQ(blockRequests(*model).size(), 7168u);
        EXPECT_TRUE(holdsTheImage(*model));
        EXPECT_EQ(model->paramByte(FirmwareMarkerAddress), MarkerValid);
        EXPECT_TRUE(boxes.empty());
    }

    // The lines after an unplug and a plug-in again: the removal and the arrivals, in order.
    // The poll goes on on the session's thread while the test unplugs, so a tick whose transfer
    // meets the unplug may show its read's failure before the removal is told; nothing else.
    void expectReplugLines() const {
        const QStringList shown = lines();
        const qsizetype removal = shown.indexOf(Disconnected);
        QStringList announced;
        for (qsizetype index = 0; index < shown.size(); ++index) {
            const QString& line = shown[index];
            if (line == Connected || line == Disconnected) {
                announced.append(line);
                continue;
            }
            const bool readFailed = line == QStringLiteral("Сбой чтения") ||
                                    line.startsWith(QStringLiteral("Ошибка протокола "));
            EXPECT_TRUE(readFailed && index < removal)
                << "line " << index << ": " << line.toStdString();
        }
        EXPECT_EQ(announced, (QStringList{Connected, Disconnected, Connected}))
            << shown.join(" | ").toStdString();
    }

    int accessLines() const { return static_cast<int>(lines().count(AccessDenied)); }

    static bool taggedForUaccess(const std::string& info) {
        return info.find("TAGS=") != std::string::npos &&
               info.find(":uaccess:") != std::string::npos;
    }

    // A transfer handle of the test's own on the listed device `wanted` picks. It holds the
    // device's lock, so the window opens the device only once it has let go
    // (openRealFormInstead).
    void openOwnHandle(const std::function<bool(const HidDeviceInfo&)>& wanted) {
        backend = makeSystemHidBackend();
        for (const HidDeviceInfo& info : backend->presentDevices()) {
            if (wanted(info)) {
                OpenFailure failure = OpenFailure::Other;
                virlok = info;
                connection = backend->open(info, failure);
            }
        }
        ASSERT_NE(connection, nullptr);
        model->clearLog();
    }

    TMForm& openRealFormInstead() {
        connection.reset();
        return openRealForm();
    }

    // The Вирлок-18 model behind the device the fixture makes.
    std::shared_ptr<VirlokDevice> model;
    // The test's own handle (openOwnHandle), its backend and the device it is on.
    std::unique_ptr<HidBackend> backend;
    HidDeviceInfo virlok;
    std::unique_ptr<FeatureDevice> connection;

private:
    QTemporaryDir imageDir_;
};

}  // namespace virlok::test
