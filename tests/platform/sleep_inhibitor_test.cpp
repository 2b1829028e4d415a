// The sleep inhibitor against a stand-in logind on a private bus that takes the system bus's
// place: what is asked for, that it holds exactly while an update runs, and that a bus without
// logind or no bus at all just means no inhibitor.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "engine/update_engine.h"
#include "platform/sleep_inhibitor.h"
#include "protocol/commands.h"
#include "protocol/image_block.h"
#include "sim/virlok_device.h"
#include "support/outcome_print.h"
#include "support/recording_host.h"
#include "support/recording_session.h"

namespace virlok {
namespace {

// For the last copy of logind's descriptor to be closed, and for the bus to start: far beyond
// what a loaded machine stretches either to, so that only one that never comes runs into it.
constexpr int ReleaseLimitMs = 60000;
constexpr int BusStartLimitMs = 60000;

// logind's Inhibit: hands out the write end of a pipe, so the test sees on the read end when
// every copy of it is closed.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLogind() override {
        if (readEnd_ >= 0) {
            close(readEnd_);
        }
    }

    struct Request {
        QString what, who, why, mode;
    };

    Request lastRequest() {
        std::lock_guard lock(mutex_);
        return last_;
    }
    int requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // True when every copy of the last write end handed out is closed.
    bool released(int waitMs) {
        pollfd readable{readEnd(), POLLIN, 0};
        if (poll(&readable, 1, waitMs) != 1) {
            return false;
        }
        char byte;
        return read(readable.fd, &byte, 1) == 0;
    }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            return {};
        }
        {
            std::lock_guard lock(mutex_);
            if (readEnd_ >= 0) {
                close(readEnd_);
            }
            readEnd_ = ends[0];
            last_ = {what, who, why, mode};
            ++requests_;
        }
        QDBusUnixFileDescriptor handed(ends[1]);
        close(ends[1]);
        return handed;
    }

private:
    int readEnd() {
        std::lock_guard lock(mutex_);
        return readEnd_;
    }

    std::mutex mutex_;
    int readEnd_ = -1;
    Request last_;
    int requests_ = 0;
};

class SleepInhibitorTest : public testing::Test {
protected:
    void SetUp() override {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            GTEST_SKIP() << "dbus-daemon is missing";
        }
        bus_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")});
        ASSERT_TRUE(bus_.waitForReadyRead(BusStartLimitMs)) << "dbus-daemon gave no address";
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        // Read by Qt when the system bus is first asked for, which is after this.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8().constData(), 1);
    }

    void TearDown() override {
        if (logind_) {
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
            logindThread_.quit();
            logindThread_.wait();
            logind_.reset();
        }
        bus_.kill();
        bus_.waitForFinished();
    }

    // The stand-in answers from a thread of its own: the inhibitor's call blocks this one.
    void startLogind() {
        logind_ = std::make_unique<FakeLogind>();
        logind_->moveToThread(&logindThread_);
        logindThread_.start();
        QDBusConnection connection =
            QDBusConnection::connectToBus(address_, QStringLiteral("fake-logind"));
        ASSERT_TRUE(connection.isConnected());
        ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/login1"),
                                              logind_.get(), QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.login1")));
    }

    QProcess bus_;
    QString address_;
    QThread logindThread_;
    std::unique_ptr<FakeLogind> logind_;
};

TEST_F(SleepInhibitorTest, AsksLogindToBlockSleepAndHoldsUntilDestroyed) {
    startLogind();
    auto inhibitor = inhibitSleep(QStringLiteral("Обновление прошивки"));
    ASSERT_NE(inhibitor, nullptr);
    const FakeLogind::Request request = logind_->lastRequest();
    EXPECT_EQ(request.what, QStringLiteral("sleep"));
    EXPECT_EQ(request.who, QStringLiteral("virlok-updater"));
    EXPECT_EQ(request.why, QStringLiteral("Обновление прошивки"));
    EXPECT_EQ(request.mode, QStringLiteral("block"));
    EXPECT_FALSE(logind_->released(100)) << "released while still held";

    inhibitor.reset();
    EXPECT_TRUE(logind_->released(ReleaseLimitMs)) << "still held after it was destroyed";
}

// An engine on the simulated device with the real inhibitor: the update's own ends release it.
class InhibitedUpdate {
public:
    InhibitedUpdate() {
        connection_.ModelCode = ModelCode18;
        link_.attach(device_, {}, true);
    }

    // One update, with `look` run at each hand-over between two bursts, where `stop` asks
    // for a stop, and the device is lost at `lost`.
    UpdateOutcome run(const std::function<void(int handOver)>& look, int stop = -1, int lost = -1) {
        session_.handOvers = 0;
        session_.stopAfter = stop;
        session_.betweenBursts = [&](int handOver) {
            look(handOver);
            if (handOver == lost) {
                link_.detach();
            }
        };
        return update.run();
    }

private:
    VirlokDevice device_;
    test::RecordingHost host_;
    test::RecordingSession session_;
    DeviceLink link_{host_};
    ConnectionState connection_;
    std::vector<std::uint8_t> image_ = std::vector<std::uint8_t>(ImageSize, 0x5A);
    StatusMonitor monitor_{link_, connection_, session_};

public:
    UpdateEngine update{link_, connection_, session_, session_, monitor_, {image_, false}};
};

TEST_F(SleepInhibitorTest, AnUpdateHoldsOneInhibitorFromTheEraseToEachOfItsEnds) {
    startLogind();
    InhibitedUpdate updates;
    const auto heldSinceTheErase = [&](int requests) {
        return [this, &updates, requests](int handOver) {
            if (handOver == 1) {
                EXPECT_TRUE(updates.update.holdsSleepInhibitor());
                EXPECT_EQ(logind_->requests(), requests);
                EXPECT_FALSE(logind_->released(100));
            }
        };
    };
    EXPECT_EQ(updates.run(heldSinceTheErase(1)), UpdateOutcome::Succeeded);
    EXPECT_FALSE(updates.update.holdsSleepInhibitor());
    EXPECT_TRUE(logind_->released(ReleaseLimitMs)) << "held after the update succeeded";

    EXPECT_EQ(updates.run(heldSinceTheErase(2), 3), UpdateOutcome::Stopped);
    EXPECT_TRUE(logind_->released(ReleaseLimitMs)) << "held after the update was stopped";

    EXPECT_EQ(updates.run(heldSinceTheErase(3), -1, 3), UpdateOutcome::DeviceLost);
    EXPECT_FALSE(updates.update.holdsSleepInhibitor());
    EXPECT_TRUE(logind_->released(ReleaseLimitMs)) << "held after the device was lost";
}

// The command line writes each device from a thread of its own, with no event loop running.
TEST_F(SleepInhibitorTest, ADeviceThreadGetsAnInhibitorToo) {
    startLogind();
    std::unique_ptr<SleepInhibitor> inhibitor;
    std::thread([&] { inhibitor = inhibitSleep(QStringLiteral("Обновление прошивки")); }).join();
    ASSERT_NE(inhibitor, nullptr);
    EXPECT_FALSE(logind_->released(100));
    inhibitor.reset();
    EXPECT_TRUE(logind_->released(ReleaseLimitMs));
}

TEST_F(SleepInhibitorTest, NoLogindOnTheBusMeansNoInhibitorAndTheUpdateGoesOn) {
    InhibitedUpdate updates;
    bool heldAny = false;
    EXPECT_EQ(updates.run([&](int) { heldAny |= updates.update.holdsSleepInhibitor(); }),
              UpdateOutcome::Succeeded);
    EXPECT_FALSE(heldAny);
}

TEST(SleepInhibitorWithoutBusTest, NoSystemBusMeansNoInhibitor) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/virlok-test-bus", 1);
    EXPECT_EQ(inhibitSleep(QStringLiteral("Обновление прошивки")), nullptr);
}

}  // namespace
}  // namespace virlok

#include "sleep_inhibitor_test.moc"
