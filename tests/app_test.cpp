// Start and stop: the refusal of a second instance and the admitted window's life.

#include <QApplication>
#include <QTimer>

#include "app/application.h"
#include "sim/hid_backend_sim.h"
#include "support/form_fixture.h"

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
            QTimer::singleShot(50, &window, [&] {
                titleWhileShown = window.windowTitle();
                firstLine = window.LB->lines().value(0);
                window.close();
                deviceDroppedAtClose = window.Link.ActiveDevice == nullptr;
            });
        });

    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(titleWhileShown, QStringLiteral("Прошивка версии I1.08 для Вирлок-18"));
    // The test build carries the placeholder, and the window says so first.
    EXPECT_TRUE(firstLine.startsWith(QStringLiteral("В программу не встроен образ прошивки")))
        << firstLine.toStdString();
    EXPECT_TRUE(deviceDroppedAtClose);
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace virlok::test
