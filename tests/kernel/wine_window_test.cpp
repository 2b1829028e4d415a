// The Windows build's window on Wine's HID stack, inside the kernel lane's guest: winebus reads
// the Вирлок-18 through hidraw, hid.dll and the program's Windows backend take it from there.
// Started by the lane's Linux tests (wine_test.cpp), which make the device, choose what it
// answers and look at what reached it; never by ctest.
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "engine/update_texts.h"
#include "image/image_choice.h"
#include "platform/hid/hid_backend.h"
#include "support/end_at_once.h"
#include "support/event_loop.h"
#include "support/form_fixture.h"
#include "support/image_file.h"

namespace virlok::test {
namespace {

class WineWindow : public FormFixture {
protected:
    // A session may still wait on a read the device left unanswered when the tests end.
    static void SetUpTestSuite() { endAtOnceAfterASessionLeftBehind(); }

    // The device is real to the program, so it gets an image from a file, as with `--image`:
    // the one the Linux side compares the device's memory with, unsigned, as a developer's
    // own build goes.
    void openRealForm() {
        ASSERT_TRUE(imageDir_.isValid());
        const std::string path = imageDir_.filePath(QStringLiteral("test.bin")).toStdString();
        writeBytes(path, notPlaceholderImage());
        ImageSources rules;
        rules.allowUnsigned = true;
        form =
            std::make_unique<TMForm>(makeSystemHidBackend(), FirmwareChoice::fromFile(path, rules));
        settle();
    }

    bool lineStartingWith(const QString& start) const {
        const QStringList shown = lines();
        return std::any_of(shown.begin(), shown.end(),
                           [&](const QString& line) { return line.startsWith(start); });
    }

    void printLines() const {
        std::printf("lines: %s\n", lines().join(QStringLiteral(" | ")).toUtf8().constData());
    }

    QTemporaryDir imageDir_;
};

TEST_F(WineWindow, UpdatesTheDeviceThroughB1) {
    openRealForm();
    ASSERT_TRUE(runSleepingUntil([&] { return form->B1->isEnabled(); }, 120000))
        << "never connected";
    QElapsedTimer clock;
    clock.start();
    form->B1->click();
    ASSERT_TRUE(runSleepingUntil(
        [&] {
            return lines().contains(UpdateSucceededLine) || lines().contains(UpdateStoppedLine);
        },
        600000));
    std::printf("update in the window under Wine: %.1f s\n",
                static_cast<double>(clock.elapsed()) / 1000);
    printLines();
    EXPECT_EQ(lines().last(), UpdateSucceededLine);
    EXPECT_TRUE(boxes.empty());
}

// The Linux side has made the device leave every read unanswered: each of the session's reads
// waits out its time limit on the session's thread, while the window's own loop runs on.
TEST_F(WineWindow, KeepsAnsweringWhileTheDeviceDoesNot) {
    const StandStill standStill;
    openRealForm();
    const bool failedLine = runSleepingUntil(
        [&] {
            return lineStartingWith(QStringLiteral("Ошибка протокола")) ||
                   lines().contains(QStringLiteral("Сбой чтения"));
        },
        120000);
    const qint64 longestGapMs = standStill.longestMs();
    std::printf(
        "the window's loop under Wine stood still for up to %lld ms while the device "
        "left its reads unanswered\n",
        static_cast<long long>(longestGapMs));
    printLines();
    EXPECT_TRUE(failedLine);
    // A transfer on the window's thread would hold it for the whole time limit.
    EXPECT_LT(longestGapMs, 4000) << "the window waited for a transfer";
}

}  // namespace
}  // namespace virlok::test
