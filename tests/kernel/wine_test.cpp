// Runs inside the kernel lane's guest: the Windows build of the program, under Wine, against the
// Вирлок-18 behind /dev/uhid and as a USB gadget. Wine's winebus reads the guest's hidraw
// nodes and hands them to hid.dll, where the program's Windows backend takes them. These tests
// make the devices, start the Windows programs and look at what reached the device; the guest's
// /init sets up the Wine prefix and names the programs (VIRLOK_WINE_*).
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/update_outcome.h"
#include "kernel/uhid_fixture.h"
#include "kernel/usb_fixture.h"
#include "support/outcome_print.h"

namespace virlok::test {
namespace {

struct WineRun {
    int exitCode = -1;
    QString out;
    QString err;
    double seconds = 0;

    // The result goes to standard output, each device's messages to standard error.
    QString printed() const { return out + err; }
};

QString setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? QString::fromLocal8Bit(value) : QString();
}

// Windows programs end their lines with CR LF.
QString plainLines(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).remove(QLatin1Char('\r'));
}

// The device nodes differ: the Windows program names the interface, the Linux one the node.
QString withoutDeviceNames(QString json) {
    static const QRegularExpression device(QStringLiteral(R"("device":"(?:[^"\\]|\\.)*")"));
    return json.replace(device, QStringLiteral(R"("device":"")"));
}

// The tests of one kind of device, whichever fixture makes it.
template <class Devices>
class WineFixture : public Devices {
protected:
    void SetUp() override {
        Devices::SetUp();
        ASSERT_FALSE(setting("VIRLOK_WINE").isEmpty()) << "the guest set up no Wine";
        waitUntilWineLists();
        ASSERT_FALSE(::testing::Test::HasFailure());
    }

    // The next test's devices may come at the same nodes: winebus, which takes udev's events
    // in its own time, must have let these go first, or it may take the new arrival for one
    // it has and drop it with the old one's removal.
    void TearDown() override {
        Devices::TearDown();
        waitForWine(false);
    }

    // winebus takes a new hidraw node from udev's events in its own time: a program started
    // at once may not see the device yet. Now and then it misses an arrival altogether at a
    // node that the previous test's device has just left; a device it has not listed after a
    // while is plugged in once more, as a user would.
    void waitUntilWineLists() {
        if (wineShows(true, WineReplugAfterMs).exitCode != static_cast<int>(ExitCode::Success)) {
            std::printf("Wine missed the device's arrival: plugged in again\n");
            this->unplugAndWait();
            waitForWine(false);
            this->plugAndWait();
        }
        waitForWine(true);
    }

    void waitForWine(bool listed) {
        const WineRun list = wineShows(listed, WineArrivalLimitMs);
        EXPECT_EQ(list.exitCode, listed ? static_cast<int>(ExitCode::Success)
                                        : static_cast<int>(ExitCode::NoDevice))
            << "Wine did not " << (listed ? "list" : "let go of")
            << " the device: " << list.printed().toStdString();
    }

    // `list` until it shows the device (or no longer does), for `limitMs` at the most; its last
    // run.
    WineRun wineShows(bool listed, qint64 limitMs) {
        QElapsedTimer waited;
        waited.start();
        WineRun list;
        do {
            list = program({QStringLiteral("list")});
        } while (list.out.contains(QStringLiteral("vid_ff4d&pid_f520"), Qt::CaseInsensitive) !=
                     listed &&
                 waited.elapsed() < limitMs);
        return list;
    }

    // Starts a Windows program of the build under the guest's Wine.
    void start(QProcess& process, const QString& program, const QStringList& arguments) {
        process.setProgram(setting("VIRLOK_WINE"));
        process.setArguments(QStringList{program} + arguments);
        process.start();
        clock_.start();
    }

    // Waits as the kernel tests wait, leaving the guest's CPU to Wine and the kernel. The event
    // loop that the wait runs may take the process's end before waitForFinished does, which
    // then waits for nothing.
    static void waitForEnd(QProcess& process, int limitMs) {
        Devices::waitUntil(
            [&] { return process.state() == QProcess::NotRunning || process.waitForFinished(10); },
            limitMs);
    }

    WineRun finish(QProcess& process, int limitMs = 600000) {
        waitForEnd(process, limitMs);
        WineRun run;
        run.seconds = static_cast<double>(clock_.elapsed()) / 1000;
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "the Windows program did not end in " << limitMs / 1000 << " s";
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = plainLines(process.readAllStandardOutput());
        run.err = plainLines(process.readAllStandardError());
        return run;
    }

    WineRun program(const QStringList& arguments) {
        QProcess process;
        start(process, setting("VIRLOK_WINE_PROGRAM"), arguments);
        return finish(process);
    }

    // The same command of the Linux build, on the same device.
    QString linuxProgram(const QStringList& arguments) {
        QProcess process;
        process.start(setting("VIRLOK_LINUX_PROGRAM"), arguments);
        waitForEnd(process, 60000);
        return plainLines(process.readAllStandardOutput());
    }

    // The window's tests of the Windows build (wine_window_test.cpp).
    WineRun windowTest(const QString& name) {
        QProcess process;
        start(process, setting("VIRLOK_WINE_WINDOW_TEST"),
              {QStringLiteral("--gtest_filter=WineWindow.") + name});
        return finish(process);
    }

    // The test's image from a path the Windows program reaches through Wine's drive Z:,
    // which is the guest's root; unsigned, as a developer's own build goes.
    QStringList updateArguments() {
        return {QStringLiteral("update"), QStringLiteral("--yes"),
                QStringLiteral("--allow-unsigned"), QStringLiteral("--image"),
                QStringLiteral("Z:") + QString::fromStdString(this->testImagePath())};
    }

    void expectWholeImageMarkedValid() const {
        EXPECT_EQ(blockRequests(*this->model).size(), 7168u);
        EXPECT_TRUE(holdsTheImage(*this->model));
        EXPECT_EQ(this->model->paramByte(FirmwareMarkerAddress), MarkerValid);
    }

    // What list and status print under Wine is what the Linux build prints, but for the node.
    void expectListAndStatusAsOnLinux() {
        const WineRun list = program({QStringLiteral("list")});
        EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
        // The serial number, the node, the firmware.
        const QString between = QStringLiteral("  ");
        EXPECT_TRUE(
            list.out.section(between, 1, 1)
                .startsWith(QStringLiteral(R"(\\?\hid#vid_ff4d&pid_f520)"), Qt::CaseInsensitive))
            << list.out.toStdString();
        const QString linuxList = linuxProgram({QStringLiteral("list")});
        EXPECT_EQ(list.out.section(between, 0, 0), linuxList.section(between, 0, 0));
        EXPECT_EQ(list.out.section(between, 2), linuxList.section(between, 2));

        const QStringList statusArguments{QStringLiteral("status"), QStringLiteral("--json")};
        const WineRun status = program(statusArguments);
        EXPECT_EQ(status.exitCode, 0) << status.err.toStdString();
        EXPECT_EQ(withoutDeviceNames(status.out),
                  withoutDeviceNames(linuxProgram(statusArguments)));
        std::printf("under Wine: %s", qPrintable(status.out));
    }

    void updateWithTheCommandLine() {
        this->model->clearLog();
        const WineRun update = program(updateArguments());
        std::printf("update by the command line under Wine: %.1f s, exit %d\n", update.seconds,
                    update.exitCode);
        EXPECT_EQ(update.exitCode, static_cast<int>(ExitCode::Success)) << update.err.toStdString();
        expectWholeImageMarkedValid();
    }

    // Pulled at a fifth of the blocks: the update ends as on Linux, naming the device's loss,
    // and the firmware stays marked as waiting for a whole update. Plugged in again, the device
    // is found and read afresh.
    void unplugAtAFifthAndReplug() {
        this->model->clearLog();
        QProcess process;
        start(process, setting("VIRLOK_WINE_PROGRAM"), updateArguments());
        ASSERT_TRUE(Devices::waitUntil(
            [&] { return blockRequests(*this->model).size() >= 7168 / 5; }, 300000))
            << "the update did not reach a fifth of the blocks";
        this->unplugAndWait();
        const WineRun update = finish(process);
        std::printf("%s", qPrintable(update.out));

        EXPECT_EQ(update.exitCode, static_cast<int>(ExitCode::BlockFailed))
            << update.printed().toStdString();
        EXPECT_TRUE(update.out.contains(QStringLiteral("(устройство отключено)")))
            << update.printed().toStdString();
        EXPECT_EQ(this->model->paramByte(FirmwareMarkerAddress), MarkerErased);
        EXPECT_LT(blockRequests(*this->model).size(), 7168u);

        waitForWine(false);
        this->plugAndWait();
        waitUntilWineLists();
        const WineRun status = program({QStringLiteral("status"), QStringLiteral("--json")});
        EXPECT_EQ(status.exitCode, 0) << status.err.toStdString();
        EXPECT_TRUE(status.out.contains(QStringLiteral(R"("marker":136,"firmware_valid":false)")))
            << status.out.toStdString();
    }

    static constexpr qint64 WineArrivalLimitMs = 90000;
    static constexpr qint64 WineReplugAfterMs = 30000;
    QElapsedTimer clock_;
};

using WineUhid = WineFixture<UhidFixture>;

TEST_F(WineUhid, ListsAndReadsTheDeviceAsTheLinuxProgramDoes) {
    expectListAndStatusAsOnLinux();
}

TEST_F(WineUhid, CommandLineWritesTheWholeImageAndMarksItValid) {
    updateWithTheCommandLine();
}

// The window's update under Wine takes several times the command line's in the guest: one
// road for it is enough.
TEST_F(WineUhid, WindowWritesTheWholeImageThroughB1) {
    model->clearLog();
    const WineRun window = windowTest(QStringLiteral("UpdatesTheDeviceThroughB1"));
    std::printf("%s", qPrintable(window.out));
    EXPECT_EQ(window.exitCode, 0) << window.out.toStdString() << window.err.toStdString();
    expectWholeImageMarkedValid();
}

TEST_F(WineUhid, UnplugHalfwayIsNamedAsSuchAndNothingIsMarkedValid) {
    unplugAtAFifthAndReplug();
}

// The station under Wine: started with no device, it takes the one that arrives, updates it
// whole and tells its end at once, as a JSON line.
TEST_F(WineUhid, StationListsAndUpdatesADeviceThatArrives) {
    unplugAndWait();
    waitForWine(false);
    model->clearLog();
    QProcess station;
    QStringList arguments = updateArguments();
    arguments.insert(1, QStringLiteral("--watch"));
    arguments.insert(2, QStringLiteral("--json"));
    start(station, setting("VIRLOK_WINE_PROGRAM"), arguments);
    plugAndWait();
    QString out;
    const bool told = waitUntil(
        [&] {
            station.waitForReadyRead(10);
            out += plainLines(station.readAllStandardOutput());
            return out.contains(QLatin1Char('\n'));
        },
        600000);
    std::printf("the station under Wine: %s", qPrintable(out));
    EXPECT_TRUE(told) << plainLines(station.readAllStandardError()).toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral(R"("outcome":"succeeded")"))) << out.toStdString();
    expectWholeImageMarkedValid();
    // A stop as Ctrl-C's, where Wine hands the console program SIGTERM as one; said, and
    // ended otherwise.
    station.terminate();
    waitForEnd(station, 60000);
    if (station.state() == QProcess::NotRunning) {
        std::printf("the station under Wine after SIGTERM: exit %d\n", station.exitCode());
    } else {
        std::printf("the station under Wine did not end on SIGTERM: killed\n");
        station.kill();
        station.waitForFinished();
    }
}

// A device that leaves its reads unanswered: the program's own limit ends each transfer and
// names it, and the update does not begin; the window's loop runs on while its session waits.
// One test, and the suite's last: winebus may still be waiting for the kernel's answers to what
// the programs gave up when the next device comes.
TEST_F(WineUhid, UnansweredReadsEndWithTheTimeOutReasonAndTheWindowAnswers) {
    device->setAnswer(TransportAnswer::Silence);
    const WineRun update = program(updateArguments());
    std::printf("unanswered device under Wine: %.1f s, %s", update.seconds, qPrintable(update.out));
    EXPECT_NE(update.exitCode, static_cast<int>(ExitCode::Success));
    EXPECT_TRUE(update.out.contains(QStringLiteral("(устройство не ответило за 5 с)")))
        << update.printed().toStdString();
    EXPECT_EQ(blockRequests(*model).size(), 0u);

    const WineRun window = windowTest(QStringLiteral("KeepsAnsweringWhileTheDeviceDoesNot"));
    std::printf("%s", qPrintable(window.out));
    EXPECT_EQ(window.exitCode, 0) << window.out.toStdString() << window.err.toStdString();
    device->setAnswer(TransportAnswer::Model);
}

using WineUsb = WineFixture<UsbFixture>;

TEST_F(WineUsb, ListsAndReadsTheGadgetAsTheLinuxProgramDoes) {
    expectListAndStatusAsOnLinux();
}

TEST_F(WineUsb, CommandLineWritesTheWholeImageAndMarksItValid) {
    updateWithTheCommandLine();
}

TEST_F(WineUsb, DisconnectHalfwayIsNamedAsSuchAndNothingIsMarkedValid) {
    unplugAtAFifthAndReplug();
}

}  // namespace
}  // namespace virlok::test
