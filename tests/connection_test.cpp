// Connection tracking on the simulated bus: which device is in use as devices come and go.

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

    HidDevice* listed(int position) { return form->HID->devices().at(position); }
    // The device in use as a controller object, or nullptr.
    HidDevice* active() { return static_cast<HidDevice*>(form->Link.ActiveDevice); }
};

TEST_F(ConnectionTest, DevicePresentAtStartAmongOthersIsAnnouncedOnce) {
    plugKeyboard();
    plugPlain(0x1234, 0x0001);
    plugVirlok();
    openForm();

    EXPECT_EQ(form->windowTitle(), DeviceTitle);
    EXPECT_EQ(lines(), QStringList{Connected});
    ASSERT_NE(active(), nullptr);
    EXPECT_EQ(active()->VendorID(), VirlokVendorId);
    EXPECT_TRUE(active()->isCheckedOut());
    EXPECT_EQ(form->ModelCode, ModelCode18);
    EXPECT_TRUE(form->E1->text().isEmpty());
}

// A device that arrives after the match clears the announcement, so the change event that ends
// the scan announces the device again, as it does for any device plugged in later.
TEST_F(ConnectionTest, DeviceListedBeforeAnotherAtStartIsAnnouncedAgainByTheChange) {
    plugVirlok();
    plugKeyboard();
    openForm();

    EXPECT_EQ(lines(), (QStringList{Connected, Connected}));
    EXPECT_NE(active(), nullptr);
}

TEST_F(ConnectionTest, NoDeviceAtStartLeavesTheStartUpState) {
    plugKeyboard();
    openForm();

    EXPECT_EQ(form->windowTitle(), StartTitle);
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_EQ(active(), nullptr);
}

TEST_F(ConnectionTest, DevicePluggedInLaterIsAnnouncedOnce) {
    openForm();
    plugVirlok();
    settle();

    EXPECT_EQ(form->windowTitle(), DeviceTitle);
    EXPECT_EQ(lines(), QStringList{Connected});
    EXPECT_NE(active(), nullptr);
}

TEST_F(ConnectionTest, UnplugAfterAPollTickLogsAndResetsTheUpdate) {
    const int slot = plugVirlok();
    openForm();
    form->StatusPolled = true;
    form->Timer1->setEnabled(false);
    form->Timer2->setEnabled(true);
    form->Pr1->setMaximum(1000);
    form->Pr1->setValue(500);

    bus.unplug(slot);
    settle();

    EXPECT_EQ(lines(), (QStringList{Connected, Disconnected}));
    EXPECT_TRUE(form->Timer1->enabled());
    EXPECT_FALSE(form->Timer2->enabled());
    EXPECT_FALSE(form->Timer3->enabled());
    EXPECT_EQ(form->Pr1->value(), 0);
    EXPECT_EQ(active(), nullptr);
}

TEST_F(ConnectionTest, UnplugBeforeAnyPollTickResetsWithoutALine) {
    const int slot = plugVirlok();
    openForm();
    form->Timer1->setEnabled(false);

    bus.unplug(slot);
    settle();

    EXPECT_EQ(lines(), QStringList{Connected});
    EXPECT_TRUE(form->Timer1->enabled());
    EXPECT_EQ(active(), nullptr);
}

TEST_F(ConnectionTest, AnotherDevicePluggedInWhileInUseReannouncesTheDevice) {
    plugVirlok();
    openForm();
    form->E1->setText("typed");
    form->SerialRead = true;

    plugKeyboard();
    settle();

    EXPECT_EQ(lines(), (QStringList{Connected, Connected}));
    EXPECT_EQ(form->windowTitle(), DeviceTitle);
    EXPECT_TRUE(form->E1->text().isEmpty());
    EXPECT_FALSE(form->SerialRead);
    EXPECT_NE(active(), nullptr);
}

// Unplugging a keyboard must neither log the device as gone nor reset the update's state.
TEST_F(ConnectionTest, AnotherDeviceUnpluggedWhileInUseLeavesTheDeviceAlone) {
    const int keyboard = plugKeyboard();
    plugVirlok();
    openForm();
    HidDevice* const device = active();
    form->StatusPolled = true;
    form->SerialRead = true;
    form->Timer1->setEnabled(false);
    form->Pr1->setMaximum(1000);
    form->Pr1->setValue(500);

    bus.unplug(keyboard);
    settle();

    EXPECT_EQ(lines(), QStringList{Connected});
    EXPECT_EQ(active(), device);
    EXPECT_FALSE(form->Timer1->enabled());
    EXPECT_EQ(form->Pr1->value(), 500);
    EXPECT_FALSE(form->SerialRead);
}

TEST_F(ConnectionTest, InputReportDropsTheDeviceUntilTheNextScan) {
    const int slot = plugVirlok();
    openForm();
    ASSERT_EQ(bus.readerCount(slot), 1u);

    bus.sendInputReport(slot, {0x00, 0x01, 0x02});
    ASSERT_TRUE(runUntil([&] { return active() == nullptr; }));
    EXPECT_EQ(lines(), QStringList{Connected});

    form->Timer1Timer();
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Подключите устройство "));
    EXPECT_FALSE(form->B1->isEnabled());

    plugKeyboard();
    settle();
    EXPECT_NE(active(), nullptr);
}

TEST_F(ConnectionTest, TwoMatchingDevicesAreBothReservedAndTheLaterIsUsed) {
    openForm();
    plugVirlok();
    plugVirlok();
    settle();

    ASSERT_EQ(form->HID->devices().size(), 2u);
    EXPECT_TRUE(listed(0)->isCheckedOut());
    EXPECT_TRUE(listed(1)->isCheckedOut());
    EXPECT_EQ(active(), listed(1));
}

// Most keyboards and mice refuse to be opened; they come and go like any other HID device.
TEST_F(ConnectionTest, KeyboardThatCannotBeOpenedCountsLikeAnyOther) {
    plugVirlok();
    openForm();
    form->SerialRead = true;

    const int keyboard = plugKeyboard();
    bus.setOpenFailure(keyboard, OpenFailure::AccessDenied);
    settle();

    EXPECT_EQ(form->HID->devices().size(), 2u);
    EXPECT_EQ(lines(), (QStringList{Connected, Connected}));
    EXPECT_FALSE(form->SerialRead);
    EXPECT_NE(active(), nullptr);
    EXPECT_FALSE(listed(1)->isCheckedOut());

    bus.unplug(keyboard);
    settle();
    EXPECT_EQ(form->HID->devices().size(), 1u);
    EXPECT_NE(active(), nullptr);
}

TEST_F(ConnectionTest, ClosingTheWindowDropsTheDeviceWithoutALine) {
    plugVirlok();
    openForm();
    form->show();

    form->close();

    EXPECT_EQ(active(), nullptr);
    EXPECT_EQ(lines(), QStringList{Connected});
}

TEST_F(ConnectionTest, ReplugGivesANewObjectThatIsReservedAnew) {
    const int first = plugVirlok();
    openForm();
    HidDevice* const before = active();
    bus.unplug(first);
    settle();
    plugVirlok();
    settle();

    ASSERT_NE(active(), nullptr);
    EXPECT_NE(active(), before);
    EXPECT_TRUE(active()->isCheckedOut());
    EXPECT_EQ(lines(), (QStringList{Connected, Connected}));
}

// The poll waits for the first device scan, however late the event loop starts: a tick before
// it would tell the user to plug in a device that is there.
TEST_F(ConnectionTest, ThePollStartsWithTheFirstScanHoweverLateTheLoopRuns) {
    plugVirlok();
    form = std::make_unique<TMForm>(bus.makeBackend());
    form->HID->holdStart();
    QThread::msleep(3 * StatusMonitor::IntervalMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_FALSE(form->Timer1->enabled());
    EXPECT_FALSE(form->StatusPolled);

    form->HID->start();
    EXPECT_TRUE(form->Timer1->enabled());
    EXPECT_NE(active(), nullptr);
    EXPECT_FALSE(form->StatusPolled);
}

}  // namespace
}  // namespace virlok::test
