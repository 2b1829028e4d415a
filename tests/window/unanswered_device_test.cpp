// A device that leaves its reads unanswered holds the session's thread, never the window's: the
// window's event loop goes on, its buttons answer, and it closes at once.

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "engine/session_thread.h"
#include "protocol/commands.h"
#include "support/device_lines.h"
#include "support/form_fixture.h"
#include "support/latched_hid.h"

namespace virlok::test {
namespace {

// A blocked event loop stands still for as long as the read it waits for: seconds. Load alone
// stretches a 10 ms tick by far less than this.
constexpr qint64 BlockedLoopMs = 1000;
constexpr int WatchedMs = 1500;

// The longest the window's event loop went without running a 10 ms timer, while `during` runs
// now and then inside it.
qint64 longestStandStill(int watchedMs, const std::function<void()>& during) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    beat.start(10);
    QTimer act;
    QObject::connect(&act, &QTimer::timeout, during);
    act.start(100);
    runFor(watchedMs);
    return std::max(longest, clock.elapsed() - last);
}

class UnansweredDeviceTest : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        bus.plug(latched);
        openForm();
        form->show();
        pollTick();
        ASSERT_TRUE(form->B1->isEnabled());
    }

    void TearDown() override {
        latched->letGo();
        FormFixture::TearDown();
    }

    std::shared_ptr<VirlokDevice> device = std::make_shared<VirlokDevice>();
    std::shared_ptr<LatchedHid> latched = std::make_shared<LatchedHid>(device);
};

TEST_F(UnansweredDeviceTest, TheWindowsLoopGoesOnWhileEveryReadHangs) {
    latched->hold();
    form->session().visit([](SessionSide& side) { side.session.pollTick(); });
    latched->waitForAHeldRead();

    const qint64 longest = longestStandStill(WatchedMs, [this] {
        form->B1Click();
        form->Button1->click();
        form->repaint();
        form->move(form->pos() + QPoint(1, 0));
    });
    std::printf(
        "the window's event loop stood still for up to %lld ms while every read of the "
        "device hung (target: at most 100 ms)\n",
        static_cast<long long>(longest));
    EXPECT_LT(longest, BlockedLoopMs);
    EXPECT_TRUE(form->LB->lines().isEmpty()) << "the clear button answered";

    // Let go, the session takes up what waited: the first click's update runs to its end, and
    // the clicks that were posted behind it erase nothing again.
    latched->letGo();
    ASSERT_TRUE(runUntil([this] { return lines().contains(Succeeded); }, 60000))
        << lines().join('\n').toStdString();
    const auto commands = device->commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), Cmd::EraseProgram), 1);
    EXPECT_EQ(device->paramByte(FirmwareMarkerAddress), MarkerValid);
}

}  // namespace

// Closing the window while a read hangs leaves the session's thread behind rather than wait
// for it. The bus and its device must outlive that thread, which this test leaves running: they
// are never freed.
TEST(UnansweredDeviceEnd, TheWindowClosesAtOnceWhileAReadHangs) {
    // Held by statics, so that the leak checker counts them as kept, not lost.
    static auto* bus = new SimHidBus;
    static auto* device = new std::shared_ptr<VirlokDevice>(std::make_shared<VirlokDevice>());
    static auto* latched = new std::shared_ptr<LatchedHid>(std::make_shared<LatchedHid>(*device));
    bus->plug(*latched);
    auto form = std::make_unique<TMForm>(bus->makeBackend());
    form->show();
    ASSERT_TRUE(runUntil([&] { return form->LB->lines().contains("Вирлок-18 подключен"); }));
    (*latched)->hold();
    form->session().visit([](SessionSide& side) { side.session.pollTick(); });
    (*latched)->waitForAHeldRead();

    QElapsedTimer clock;
    clock.start();
    form->close();
    form.reset();
    const qint64 closing = clock.elapsed();
    std::printf("the window closed in %lld ms while a read hung\n",
                static_cast<long long>(closing));
    EXPECT_LT(closing, BlockedLoopMs);
    EXPECT_TRUE(SessionThread::anyAbandoned());
    (*latched)->letGo();
}

}  // namespace virlok::test
