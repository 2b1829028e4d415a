// Connection tracking on the simulated bus: which device is in use as devices come and go.

#include <tuple>

#include "protocol/commands.h"
#include "support/form_fixture.h"

namespace virlok::test {
namespace {

constexpr std::uint16_t KeyboardVendor = 0x046D;
constexpr std::uint16_t KeyboardProduct = 0xC31C;
const QString Connected = QStringLiteral("Вирлок-18 подключен");
const QString Disconnected = QStringLiteral("Вирлок-18 отключен");
const QString DeviceTitle = QStringLiteral("Прошивка версии I1.08 для Вирлок-18");
const QString StartTitle = QStringLiteral("Прошивка версии I1.08 для Вирлок18 ");

class ConnectionTest : public FormFixture {
protected:
    int plugVirlok() { return plugPlain(VirlokVendorId, VirlokProductId); }
    int plugKeyboard() { return plugPlain(KeyboardVendor, KeyboardProduct); }

    // The window with the devices found and the poll held: the Вирлок-18 here answers nothing,
    // and each tick on its own would add read errors to the list.
    void open() {
        form = std::make_unique<TMForm>(bus.makeBackend());
        form->holdStart();
        onSession([](SessionSide& side) {
            side.devices.start();
            side.poll.setEnabled(false);
        });
        settle();
    }

    HidDevice* listedAt(std::size_t position) { return listed().at(position); }
    // The device in use as a controller object, or nullptr.
    HidDevice* active() { return static_cast<HidDevice*>(activeDevice()); }
    bool checkedOut(const HidDevice* device) {
        return onSession([device](SessionSide&) { return device->isCheckedOut(); });
    }
    // Sets up what the tracking and the poll share, as earlier events would have left it.
    template <class Change>
    void setConnection(Change change) {
        onSession([change](SessionSide& side) { change(side.session.connection()); });
    }
    // Unplugs `slot` from the session's thread with the scan it asks for run at once, so that
    // no tick of a timer switched on here comes before the removal.
    template <class Before>
    void unplugAtOnce(int slot, Before before) {
        onSession([this, slot, before](SessionSide& side) {
            before(side);
            bus.unplug(slot);
            QCoreApplication::sendPostedEvents(&side.devices);
        });
    }
};

TEST_F(ConnectionTest, DevicePresentAtStartAmongOthersIsAnnouncedOnce) {
    plugKeyboard();
    plugPlain(0x1234, 0x0001);
    plugVirlok();
    open();

    EXPECT_EQ(form->windowTitle(), DeviceTitle);
    EXPECT_EQ(lines(), QStringList{Connected});
    HidDevice* const device = active();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->VendorID(), VirlokVendorId);
    EXPECT_TRUE(checkedOut(device));
    EXPECT_EQ(connectionState().ModelCode, ModelCode18);
    EXPECT_TRUE(form->E1->text().isEmpty());
}

// A device that arrives after the match clears the announcement, so the change event that ends
// the scan announces the device again, as it does for any device plugged in later.
TEST_F(ConnectionTest, DeviceListedBeforeAnotherAtStartIsAnnouncedAgainByTheChange) {
    plugVirlok();
    plugKeyboard();
    open();

    EXPECT_EQ(lines(), (QStringList{Connected, Connected}));
    EXPECT_NE(active(), nullptr);
}

TEST_F(ConnectionTest, NoDeviceAtStartLeavesTheStartUpState) {
    plugKeyboard();
    open();

    EXPECT_EQ(form->windowTitle(), StartTitle);
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_EQ(active(), nullptr);
}

TEST_F(ConnectionTest, DevicePluggedInLaterIsAnnouncedOnce) {
    open();
    plugVirlok();
    settle();

    EXPECT_EQ(form->windowTitle(), DeviceTitle);
    EXPECT_EQ(lines(), QStringList{Connected});
    EXPECT_NE(active(), nullptr);
}

TEST_F(ConnectionTest, UnplugAfterAPollTickLogsAndResetsTheUpdate) {
    const int slot = plugVirlok();
    open();
    setConnection([](ConnectionState& state) { state.StatusPolled = true; });
    form->Pr1->setMaximum(1000);
    form->Pr1->setValue(500);

    unplugAtOnce(slot, [](SessionSide&) {});
    settle();

    EXPECT_EQ(lines(), (QStringList{Connected, Disconnected}));
    EXPECT_TRUE(pollOn());
    EXPECT_EQ(form->Pr1->value(), 0);
    EXPECT_EQ(active(), nullptr);
}

TEST_F(ConnectionTest, UnplugBeforeAnyPollTickResetsWithoutALine) {
    const int slot = plugVirlok();
    open();
    ASSERT_FALSE(pollOn());
    ASSERT_FALSE(connectionState().StatusPolled);

    bus.unplug(slot);
    settle();

    EXPECT_EQ(lines(), QStringList{Connected});
    EXPECT_TRUE(pollOn());
    EXPECT_EQ(active(), nullptr);
}

TEST_F(ConnectionTest, AnotherDevicePluggedInWhileInUseReannouncesTheDevice) {
    plugVirlok();
    open();
    form->E1->setText("typed");
    setConnection([](ConnectionState& state) { state.SerialRead = true; });

    plugKeyboard();
    settle();

    EXPECT_EQ(lines(), (QStringList{Connected, Connected}));
    EXPECT_EQ(form->windowTitle(), DeviceTitle);
    EXPECT_TRUE(form->E1->text().isEmpty());
    EXPECT_FALSE(connectionState().SerialRead);
    EXPECT_NE(active(), nullptr);
}

// Unplugging a keyboard must neither log the device as gone nor reset the update's state.
TEST_F(ConnectionTest, AnotherDeviceUnpluggedWhileInUseLeavesTheDeviceAlone) {
    const int keyboard = plugKeyboard();
    plugVirlok();
    open();
    HidDevice* const device = active();
    setConnection([](ConnectionState& state) {
        state.StatusPolled = true;
        state.SerialRead = true;
    });
    form->Pr1->setMaximum(1000);
    form->Pr1->setValue(500);

    bus.unplug(keyboard);
    settle();

    EXPECT_EQ(lines(), QStringList{Connected});
    EXPECT_EQ(active(), device);
    EXPECT_FALSE(pollOn());
    EXPECT_EQ(form->Pr1->value(), 500);
    EXPECT_FALSE(connectionState().SerialRead);
}

TEST_F(ConnectionTest, InputReportDropsTheDeviceUntilTheNextScan) {
    const int slot = plugVirlok();
    open();
    ASSERT_EQ(bus.readerCount(slot), 1u);

    bus.sendInputReport(slot, {0x00, 0x01, 0x02});
    ASSERT_TRUE(runUntil([&] { return active() == nullptr; }));
    EXPECT_EQ(lines(), QStringList{Connected});

    pollTick();
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Подключите устройство "));
    EXPECT_FALSE(form->B1->isEnabled());

    plugKeyboard();
    settle();
    EXPECT_NE(active(), nullptr);
}

TEST_F(ConnectionTest, TwoMatchingDevicesAreBothReservedAndTheLaterIsUsed) {
    open();
    plugVirlok();
    plugVirlok();
    settle();

    ASSERT_EQ(listed().size(), 2u);
    EXPECT_TRUE(checkedOut(listedAt(0)));
    EXPECT_TRUE(checkedOut(listedAt(1)));
    EXPECT_EQ(active(), listedAt(1));
}

// Most keyboards and mice refuse to be opened; they come and go like any other HID device.
TEST_F(ConnectionTest, KeyboardThatCannotBeOpenedCountsLikeAnyOther) {
    plugVirlok();
    open();
    setConnection([](ConnectionState& state) { state.SerialRead = true; });

    // Refused before the scan that the plug-in asks for can see it.
    const int keyboard = onSession([this](SessionSide&) {
        const int plugged = plugKeyboard();
        bus.setOpenFailure(plugged, OpenFailure::AccessDenied);
        return plugged;
    });
    settle();

    EXPECT_EQ(listed().size(), 2u);
    EXPECT_EQ(lines(), (QStringList{Connected, Connected}));
    EXPECT_FALSE(connectionState().SerialRead);
    EXPECT_NE(active(), nullptr);
    EXPECT_FALSE(checkedOut(listedAt(1)));

    bus.unplug(keyboard);
    settle();
    EXPECT_EQ(listed().size(), 1u);
    EXPECT_NE(active(), nullptr);
}

TEST_F(ConnectionTest, ClosingTheWindowDropsTheDeviceWithoutALine) {
    plugVirlok();
    open();
    form->show();

    form->close();

    EXPECT_EQ(active(), nullptr);
    EXPECT_EQ(lines(), QStringList{Connected});
}

TEST_F(ConnectionTest, ReplugGivesANewObjectThatIsReservedAnew) {
    const int first = plugVirlok();
    open();
    HidDevice* const before = active();
    bus.unplug(first);
    settle();
    // The unplug resumed the poll; held again, as the new device answers nothing.
    switchPoll(false);
    plugVirlok();
    settle();

    HidDevice* const after = active();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_TRUE(checkedOut(after));
    EXPECT_EQ(lines(), (QStringList{Connected, Connected}));
}

// The poll waits for the first device scan, however late the event loop starts: a tick before it
// would tell the user to plug in a device that is there.
TEST_F(ConnectionTest, ThePollStartsWithTheFirstScanHoweverLateTheLoopRuns) {
    plugVirlok();
    form = std::make_unique<TMForm>(bus.makeBackend());
    form->holdStart();
    QThread::msleep(3 * StatusMonitor::IntervalMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_FALSE(pollOn());
    EXPECT_FALSE(connectionState().StatusPolled);

    // Looked at in the same turn as the start: the poll's first tick is due only later.
    const auto [pollOn, device, polled] = onSession([](SessionSide& side) {
        side.devices.start();
        return std::tuple{side.poll.enabled(), side.session.link().ActiveDevice,
                          side.session.connection().StatusPolled};
    });
    EXPECT_TRUE(pollOn);
    EXPECT_NE(device, nullptr);
    EXPECT_FALSE(polled);
}

}  // namespace
}  // namespace virlok::test
