// Start and stop: the refusal of a second instance and the admitted window's life.

#include <QApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "app/application.h"
#include "engine/connection_texts.h"
#include "sim/hid_backend_sim.h"
#include "sim/virlok_device.h"
#include "support/form_fixture.h"
#include "support/forwarding_backend.h"

namespace virlok::test {
namespace {

class AppTest : public FormFixture {};

// Admits every start. The real guard's lock is named after this test program, and ctest runs
// the tests of one program side by side: only the refusal test may hold it.
class AdmittingGuard final : public InstanceGuard {
public:
    bool isSecondInstance() override { return false; }
    QString InstanceName() const override { return QStringLiteral("/opt/virlok/virlok-updater"); }
};

// Once the window's message list has `lines` lines (or after a long while, when it never gets
// them), hands the window to `look` and closes it.
void closeOnceListed(TMForm& window, int lines, std::function<void(TMForm&)> look) {
    auto* check = new QTimer(&window);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(check, &QTimer::timeout, &window, [&window, lines, look, check, clock] {
        if (window.LB->lines().size() < lines && clock.elapsed() < EventLimitMs) {
            return;
        }
        check->stop();
        look(window);
        window.close();
    });
    check->start(10);
}

// Whether the window's session has no device in use, once what was asked of it before is done.
// Waits for the session's thread without running the window's loop, as the window's close does.
bool sessionLetGo(TMForm& window) {
    struct Look {
        QSemaphore done;
        std::atomic<bool> letGo{false};
    };
    const auto look = std::make_shared<Look>();
    window.session().visit([look](SessionSide& side) {
        look->letGo.store(side.session.link().ActiveDevice == nullptr);
        look->done.release();
    });
    return look->done.tryAcquire(1, EventLimitMs) && look->letGo.load();
}

TEST_F(AppTest, SecondInstanceGetsTheRefusalBoxAndNoWindow) {
    const auto running = makeInstanceGuard();
    ASSERT_FALSE(running->isSecondInstance());
    const auto second = makeInstanceGuard();
    bool backendMade = false;

    const int exitCode = runGuarded(*second, [&] {
        backendMade = true;
        return bus.makeBackend();
    });

    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(backendMade);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Вы пытаетесь запустить программу повторно"));
    EXPECT_EQ(boxes[0].caption, second->InstanceName());
    EXPECT_EQ(boxes[0].caption, QCoreApplication::applicationFilePath());
    EXPECT_EQ(boxes[0].icon, BoxIcon::Error);
    EXPECT_FALSE(running->isSecondInstance());
}

TEST_F(AppTest, AdmittedStartShowsTheWindowUntilItIsClosed) {
    bus.plug(std::make_shared<PlainHid>(0xFF4D, 0xF520));
    AdmittingGuard guard;
    QString titleWhileShown;
    QString firstLine;
    bool deviceDroppedAtClose = false;

    const int exitCode = runGuarded(
        guard, [&] { return bus.makeBackend(); },
        [&](TMForm& window) {
            // The image's two lines, then the device's: its title comes with it, from the
            // session's thread.
            closeOnceListed(window, 3, [&](TMForm& shown) {
                titleWhileShown = shown.windowTitle();
                firstLine = shown.LB->lines().value(0);
            });
            QObject::connect(&window, &TMForm::closed, &window,
                             [&] { deviceDroppedAtClose = sessionLetGo(window); });
        });

    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(titleWhileShown, QStringLiteral("Прошивка версии I1.08 для Вирлок-18"));
    // The window says first which image it sends: the build's own here.
    EXPECT_EQ(firstLine, QString::fromStdString(FirmwareChoice::builtIn().sourceWords()));
    EXPECT_TRUE(deviceDroppedAtClose);
    EXPECT_TRUE(boxes.empty());
}

// Notes whether the window had been painted when the devices were first looked for: the
// window paints on its thread, the session looks on its own.
class PaintWatch final : public QObject {
public:
    std::atomic<bool> painted{false};
    std::optional<bool> paintedAtFirstScan;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted.store(true);
        }
        return QObject::eventFilter(watched, event);
    }
};

class ScanWatchingBackend final : public ForwardingBackend {
public:
    ScanWatchingBackend(std::unique_ptr<HidBackend> inner, PaintWatch& watch)
        : ForwardingBackend(std::move(inner)), watch_(watch) {}
    std::vector<HidDeviceInfo> presentDevices() override {
        if (!watch_.paintedAtFirstScan) {
            watch_.paintedAtFirstScan = watch_.painted.load();
        }
        return ForwardingBackend::presentDevices();
    }
    bool simulated() const override { return true; }

private:
    PaintWatch& watch_;
};

// The device scan waits for the window's first paint; the image line still comes first and the
// device is still found and announced.
TEST_F(AppTest, DevicesAreLookedForOnceTheWindowHasBeenPainted) {
    bus.plug(std::make_shared<VirlokDevice>());
    AdmittingGuard guard;
    PaintWatch paints;
    QStringList lines;

    const int exitCode = runGuarded(
        guard, [&] { return std::make_unique<ScanWatchingBackend>(bus.makeBackend(), paints); },
        [&](TMForm& window) {
            window.installEventFilter(&paints);
            closeOnceListed(window, 3, [&](TMForm& shown) { lines = shown.LB->lines(); });
        });

    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(paints.paintedAtFirstScan, true);
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], QString::fromStdString(FirmwareChoice::builtIn().sourceWords()));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("SHA-256 ")));
    EXPECT_EQ(lines[2], connectedLine(QStringLiteral("18")));
}

}  // namespace
}  // namespace virlok::test
