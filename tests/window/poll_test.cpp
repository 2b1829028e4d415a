// The status poll against the simulated device.

#include <utility>

#include "protocol/commands.h"
#include "support/virlok_fixture.h"

namespace virlok::test {
namespace {

class PollTest : public VirlokFixture {
protected:
    void setVersionBytes(std::array<std::uint8_t, 5> bytes) {
        device->setVersion(std::string_view(reinterpret_cast<const char*>(bytes.data()), 5));
    }
    bool isRed(QWidget* label) const { return label->styleSheet().contains("red"); }
};

TEST_F(PollTest, WithoutADeviceAsksForOneAndSendsNothing) {
    bus.unplug(slot);
    settle();
    device->clearLog();
    form->B1->setEnabled(true);

    pollTick();

    EXPECT_EQ(form->Label1->text(), QStringLiteral("Подключите устройство "));
    EXPECT_FALSE(form->B1->isEnabled());
    EXPECT_TRUE(device->transfers().empty());
    EXPECT_TRUE(connectionState().StatusPolled);
}

TEST_F(PollTest, ATickSendsItsRequestsInOrderWithTheirArgumentBytes) {
    pollTick();

    struct Expected {
        std::uint8_t command;
        std::array<std::uint8_t, 4> args;
    };
    const Expected expected[] = {
        {Cmd::ReadParam, {0x0A, 0x00, 0xFE, 0x01}},   {Cmd::ReadBattery, {0x01, 0x00, 0xFE, 0x01}},
        {Cmd::Control, {0x82, 0x00, 0xFE, 0x01}},     {Cmd::ReadSerial, {0x82, 0x00, 0xFE, 0x01}},
        {Cmd::ReadVersion, {0xFF, 0xFF, 0xFF, 0x01}}, {Cmd::ReadParam, {0x0A, 0x00, 0xFC, 0x02}},
    };
    const std::vector<Report> requests = device->requests();
    ASSERT_EQ(requests.size(), std::size(expected));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i][CommandByte], expected[i].command) << i;
        EXPECT_EQ((std::array{requests[i][Arg1], requests[i][Arg2], requests[i][Arg3],
                              requests[i][Arg4]}),
                  expected[i].args)
            << i;
    }
    EXPECT_TRUE(form->B1->isEnabled());
    EXPECT_TRUE(connectionState().SerialRead);
    EXPECT_TRUE(lines() == QStringList{QStringLiteral("Вирлок-18 подключен")});
}

TEST_F(PollTest, ShowsTheBatteryInMillivoltsAndWarnsBelow3600) {
    struct Case {
        std::uint16_t raw;
        const char* shown;
        bool low;
    };
    const Case cases[] = {
        {3584, "3915мВ", false}, {3295, "3599мВ", true},    {3296, "3600мВ", false},
        {0, "0мВ", true},        {65535, "71590мВ", false},
    };
    for (const Case& c : cases) {
        device->setBatteryRaw(c.raw);
        pollTick();
        EXPECT_EQ(form->L3->text(), QString::fromUtf8(c.shown)) << c.raw;
        EXPECT_EQ(isRed(form->L3), c.low) << c.raw;
    }
}

// A tick that ends before the version line keeps the warning in the status line.
TEST_F(PollTest, LowBatteryWarningStaysOnATickThatEndsAtTheSerialNumber) {
    device->setBatteryRaw(3000);
    device->scheduleFaultFor(Cmd::ReadSerial, SimFault::StatusIsCommand);
    pollTick();
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Зарядите батарею"));
}

TEST_F(PollTest, FailedBatteryReadKeepsTheLastValueAndRaisesNoWarning) {
    device->setBatteryRaw(3584);
    pollTick();
    device->setBatteryRaw(100);
    device->scheduleFaultFor(Cmd::ReadBattery, SimFault::GetFails, 3);

    pollTick();

    EXPECT_EQ(form->L3->text(), QStringLiteral("3915мВ"));
    EXPECT_FALSE(isRed(form->L3));
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Текущая версия прошивки I1.08"));
    EXPECT_TRUE(lines().contains(QStringLiteral("Ошибка протокола 45")));
}

TEST_F(PollTest, ReadsTheSerialNumberOncePerConnection) {
    device->setSerial({0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67});
    pollTick();
    EXPECT_EQ(form->E1->text(), QStringLiteral("0123456789ABCDEF10325476"));

    form->E1->setText("typed");
    device->clearLog();
    pollTick();
    EXPECT_TRUE(requestsOf(Cmd::ReadSerial).empty());
    EXPECT_EQ(form->E1->text(), QStringLiteral("typed"));
}

TEST_F(PollTest, SerialAnswerWithStatusOneEndsTheTickBeforeB1) {
    device->scheduleFaultFor(Cmd::ReadSerial, SimFault::StatusIsCommand);
    pollTick();
    EXPECT_TRUE(form->E1->text().isEmpty());
    EXPECT_FALSE(form->B1->isEnabled());
    EXPECT_TRUE(requestsOf(Cmd::ReadVersion).empty());

    pollTick();
    EXPECT_TRUE(form->B1->isEnabled());
    EXPECT_TRUE(form->E1->text().isEmpty());
}

TEST_F(PollTest, FailedSerialReadShowsZerosAndIsNotRepeated) {
    device->scheduleFaultFor(Cmd::ReadSerial, SimFault::GetFails, 3);
    pollTick();
    EXPECT_EQ(form->E1->text(), QStringLiteral("0000"));
    EXPECT_EQ(lines().mid(1),
              (QStringList{QStringLiteral("Сбой чтения"), QStringLiteral("Ошибка протокола 9")}));
    EXPECT_TRUE(form->B1->isEnabled());

    device->clearLog();
    pollTick();
    EXPECT_TRUE(requestsOf(Cmd::ReadSerial).empty());
}

TEST_F(PollTest, VersionLineFollowsTheFirmwareMarker) {
    struct Case {
        std::uint8_t marker;
        const char* label;
    };
    for (const Case& c :
         {Case{1, "Текущая версия прошивки I1.08"}, Case{0x88, "Перезагрузите прошивку I1.08"}}) {
        device->setParamByte(FirmwareMarkerAddress, c.marker);
        device->clearLog();
        pollTick();
        EXPECT_EQ(form->Label1->text(), QString::fromUtf8(c.label));
        EXPECT_EQ(requestsOf(Cmd::ReadParam).size(), 2u);
    }
}

TEST_F(PollTest, VersionNumberThatDoesNotConvertAsksForAReload) {
    struct Case {
        std::array<std::uint8_t, 5> version;
        bool converts;
        QString label;
    };
    const Case cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false, QStringLiteral("Перезагрузите прошивку")},
        {{0x49, 0x00, 0x2E, 0x30, 0x38}, false, QStringLiteral("Перезагрузите прошивку")},
        {{0x41, 0x31, 0x2E, 0x30, 0x00}, true, QStringLiteral("Текущая версия прошивки A1.0")},
        {{0x56, 0x20, 0x2E, 0x20, 0x37}, true, QStringLiteral("Текущая версия прошивки V . 7")},
    };
    for (const Case& c : cases) {
        setVersionBytes(c.version);
        device->clearLog();
        pollTick();
        EXPECT_EQ(form->Label1->text(), c.label) << c.label.toStdString();
        EXPECT_EQ(requestsOf(Cmd::ReadParam).size(), c.converts ? 2u : 1u);
    }
}

// A version whose number converts but whose characters are no real version's is not read, as
// one that does not convert; the device is asked what it is asked after any converted version.
// No label of the window takes what it shows for rich text.
TEST_F(PollTest, AVersionWithoutARealOnesFormIsNotShown) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 5> version;
    };
    const Case cases[] = {
        {"ESC c, a terminal reset", {0x41, 0x78, 0x1B, 0x63, 0x00}},
        {"CSI, NUL and y diaeresis", {0x9B, 0x32, 0x4A, 0x00, 0xFF}},
        {"DEL", {0x49, 0x31, 0x7F, 0x30, 0x38}},
        {"a byte of UTF-8", {0x49, 0x31, 0xE2, 0x30, 0x38}},
        {"a digit first", {0x31, 0x31, 0x2E, 0x30, 0x38}},
    };
    for (const Case& c : cases) {
        for (const std::uint8_t marker : {MarkerValid, MarkerErased}) {
            setVersionBytes(c.version);
            device->setParamByte(FirmwareMarkerAddress, marker);
            device->clearLog();
            pollTick();
            EXPECT_EQ(form->Label1->text(), QStringLiteral("Перезагрузите прошивку")) << c.name;
            EXPECT_EQ(requestsOf(Cmd::ReadParam).size(), 2u) << c.name;
        }
    }
    for (const QLabel* label : form->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
}

// Without an answer the buffer holds another command's bytes: no version is made of them.
TEST_F(PollTest, FailedVersionReadLeavesTheStatusLineEmpty) {
    device->scheduleFaultFor(Cmd::ReadVersion, SimFault::GetFails, 3);
    pollTick();
    EXPECT_TRUE(form->Label1->text().isEmpty());
    EXPECT_EQ(requestsOf(Cmd::ReadParam).size(), 1u);
    EXPECT_TRUE(form->B1->isEnabled());
}

TEST_F(PollTest, FailedMarkerReadEndsTheTick) {
    device->scheduleFaultFor(Cmd::ReadParam, SimFault::GetFails, 3);
    pollTick();
    EXPECT_TRUE(form->Label1->text().isEmpty());
    EXPECT_TRUE(requestsOf(Cmd::ReadBattery).empty());
    EXPECT_FALSE(form->B1->isEnabled());
}

TEST_F(PollTest, DeviceDroppedByAnInputReportEndsTheNextTickSilently) {
    device->sendInputReport({0x01});
    ASSERT_TRUE(runUntil([&] { return activeDevice() == nullptr; }));
    pollTick();
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Подключите устройство "));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PollTest, RunningPollShowsTheDeviceWithinATick) {
    device->setBatteryRaw(3584);
    switchPoll(true);
    ASSERT_TRUE(runUntil([&] { return form->B1->isEnabled(); }));
    ASSERT_TRUE(runUntil([&] { return !form->Label1->text().isEmpty(); }));
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Текущая версия прошивки I1.08"));
    EXPECT_EQ(form->L3->text(), QStringLiteral("3915мВ"));
    EXPECT_EQ(form->E1->text().size(), 24);
}

}  // namespace
}  // namespace virlok::test
