// The firmware update against the simulated device: erase, transfer, completion, and every
// way an update can stop.

#include <algorithm>

#include "image/firmware_image.h"
#include "protocol/commands.h"
#include "support/scripted_device.h"
#include "support/virlok_fixture.h"

namespace virlok::test {
namespace {

const QString Connected = QStringLiteral("Вирлок-18 подключен");
const QString EraseOk = QStringLiteral("Очистка успешно");
const QString EraseFailed = QStringLiteral("Сбой очистки");
const QString Succeeded = QStringLiteral("Прошивка успешно");
const QString Stopped = QStringLiteral("Прошивка прервана");
constexpr int ImageBlocks = ImageSize / BlockSize;

class UpdateTest : public VirlokFixture {
protected:
    // A poll tick first, as a user sees the device before clicking.
    void SetUp() override {
        VirlokFixture::SetUp();
        form->Timer1Timer();
        ASSERT_TRUE(form->B1->isEnabled());
        device->clearLog();
    }

    bool finished() const { return lines().contains(Succeeded) || lines().contains(Stopped); }
    bool runToTheEnd() {
        return runUntil([this] { return finished(); }, 30000);
    }

    bool programEqualsImage() const {
        const auto image = FirmwareImage();
        const std::vector<std::uint8_t> written =
            device->programBytes(ImageFirstAddress, ImageSize);
        return std::equal(image.begin(), image.end(), written.begin(), written.end());
    }

    // Runs the writer by hand for `ticks` bursts.
    void writeBursts(int ticks) {
        for (int tick = 0; tick < ticks; ++tick) {
            form->Timer2Timer();
            form->Timer2->setEnabled(false);
        }
    }

    void clickAndHoldTheWriter() {
        form->B1Click();
        ASSERT_TRUE(form->Timer2->enabled());
        form->Timer2->setEnabled(false);
    }

    std::uint8_t marker() const { return device->paramByte(FirmwareMarkerAddress); }
};

TEST_F(UpdateTest, CleanUpdateWritesTheWholeImageAndMarksItValid) {
    form->B1Click();
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Обновление прошивки"));
    EXPECT_FALSE(form->B1->isEnabled());
    EXPECT_FALSE(form->Timer1->enabled());
    EXPECT_EQ(marker(), MarkerErased);

    ASSERT_TRUE(runToTheEnd());

    EXPECT_TRUE(programEqualsImage());
    EXPECT_EQ(marker(), MarkerValid);
    EXPECT_EQ(device->requests().size(), 7172u);
    EXPECT_EQ(lines(), (QStringList{Connected, EraseOk, Succeeded}));
    EXPECT_TRUE(form->Timer1->enabled());
    EXPECT_FALSE(form->Timer2->enabled());
    EXPECT_FALSE(form->Timer3->enabled());
    EXPECT_FALSE(form->B1->isEnabled());
    EXPECT_EQ(form->Pr1->maximum(), ImageSize);
    EXPECT_EQ(form->Pr1->value(), ImageSize);
    EXPECT_TRUE(boxes.empty());
}

// The marker goes to 0x88 before the erase, so that no erased program is ever marked valid;
// 0x13 is directly followed by the erase, which it may arm.
TEST_F(UpdateTest, ClickSendsMarkerPrepareAndEraseInOrder) {
    form->LB->append("old line");
    clickAndHoldTheWriter();

    const std::vector<Report> requests = device->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1][CommandByte], Cmd::PrepareUpdate);
    const Report& erase = requests[2];
    EXPECT_EQ(erase[CommandByte], Cmd::EraseProgram);
    EXPECT_EQ(erase[Arg1], 0x08);
    EXPECT_EQ(erase[Arg2], 0x38);
    EXPECT_TRUE(
        std::equal(erase.begin() + Arg3, erase.begin() + CommandByte, requests[1].begin() + Arg3));
    const Report& markerWrite = requests[0];
    EXPECT_EQ(markerWrite[CommandByte], Cmd::WriteParam);
    EXPECT_EQ((std::array{markerWrite[Arg1], markerWrite[Arg2], markerWrite[Arg3],
                          markerWrite[Arg4], markerWrite[Data(0)]}),
              (std::array<std::uint8_t, 5>{0x0A, 0x00, 0xFE, 0x01, 0x88}));
    EXPECT_EQ(lines(), (QStringList{Connected, EraseOk}));
    EXPECT_FALSE(form->SerialRead);
    EXPECT_EQ(form->WriteAddress, ImageFirstAddress);
}

TEST_F(UpdateTest, BlocksCarryAddressModelImageAndMark) {
    clickAndHoldTheWriter();
    device->clearLog();
    writeBursts(BurstsPerImage);
    form->Timer3Timer();

    const std::vector<Report> blocks = requestsOf(Cmd::WriteBlock);
    ASSERT_EQ(blocks.size(), static_cast<std::size_t>(ImageBlocks));
    const auto image = FirmwareImage();
    const Report& first = blocks.front();
    EXPECT_EQ((std::array{first[Arg1], first[Arg2], first[Arg3], first[Arg4]}),
              (std::array<std::uint8_t, 4>{0x00, 0x40, 0x00, 0x19}));
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 16, first.begin() + DataStart));
    EXPECT_EQ(first[BlockMark], 0x22);
    const Report& last = blocks.back();
    EXPECT_EQ((std::array{last[Arg1], last[Arg2], last[Arg3]}),
              (std::array<std::uint8_t, 3>{0x01, 0xFF, 0xF0}));
    EXPECT_TRUE(std::equal(image.end() - 16, image.end(), last.begin() + DataStart));
    EXPECT_EQ(form->WriteAddress, ImageEndAddress);

    // The completion's marker write carries the last block's stale bytes, which the device echoes.
    const std::vector<Report> writes = requestsOf(Cmd::WriteParam);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0][Data(0)], MarkerValid);
    EXPECT_TRUE(std::equal(image.end() - 15, image.end(), writes[0].begin() + Data(1)));
    EXPECT_EQ(writes[0][BlockMark], 0x22);
    EXPECT_EQ(marker(), MarkerValid);
}

TEST_F(UpdateTest, SixtyFourBurstsThenAHandOverTick) {
    clickAndHoldTheWriter();
    for (int tick = 1; tick <= BurstsPerImage; ++tick) {
        device->clearLog();
        form->Timer2Timer();
        ASSERT_TRUE(form->Timer2->enabled()) << tick;
        form->Timer2->setEnabled(false);
        ASSERT_EQ(requestsOf(Cmd::WriteBlock).size(), 112u) << tick;
        ASSERT_EQ(form->WriteAddress, ImageFirstAddress + tick * 1792) << tick;
        ASSERT_EQ(form->Pr1->value(), tick * 1792) << tick;
        ASSERT_FALSE(form->Timer3->enabled());
    }
    device->clearLog();
    form->Pr1->setMaximum(127);
    form->Timer2Timer();
    EXPECT_TRUE(device->requests().empty());
    EXPECT_FALSE(form->Timer2->enabled());
    EXPECT_TRUE(form->Timer3->enabled());
    EXPECT_EQ(form->Pr1->maximum(), ImageSize);
}

TEST_F(UpdateTest, EraseSucceedsOnlyWhenBothAnswerBytesAreFF) {
    struct Case {
        std::uint8_t first;
        std::uint8_t second;
        bool erased;
    };
    for (const Case c :
         {Case{0xFF, 0xFF, true}, Case{0xFF, 0xFE, false}, Case{0x00, 0xFF, false}}) {
        ScriptedDevice scripted;
        scripted.queueGet({});
        scripted.queueGet({});
        scripted.queueGet({.bytes = {{1, c.first}, {2, c.second}}});
        form->Link.attach(scripted, {}, true);
        form->Label1->setText("before");
        form->Timer1->setEnabled(false);

        form->B1Click();
        form->Link.detach();
        const bool timer2 = form->Timer2->enabled();
        form->Timer2->setEnabled(false);

        EXPECT_EQ(lines().at(1), c.erased ? EraseOk : EraseFailed);
        EXPECT_EQ(lines().last(), c.erased ? EraseOk : Stopped);
        EXPECT_EQ(scripted.requests().size(), 3u);
        EXPECT_EQ(timer2, c.erased);
        EXPECT_EQ(form->Label1->text(),
                  c.erased ? QStringLiteral("Обновление прошивки") : QStringLiteral("before"));
        EXPECT_NE(form->Timer1->enabled(), c.erased);
        EXPECT_FALSE(form->B1->isEnabled());
    }
}

// The bytes left from an older answer prove nothing about an erase that was not answered.
TEST_F(UpdateTest, EraseWithoutAnAnswerFailsWhateverTheBufferHolds) {
    form->Link.ResponseReport[1] = 0xFF;
    form->Link.ResponseReport[2] = 0xFF;
    device->scheduleFaultFor(Cmd::EraseProgram, SimFault::GetFails, 3);
    form->B1Click();
    EXPECT_EQ(lines(), (QStringList{Connected, QStringLiteral("Сбой чтения"),
                                    QStringLiteral("Ошибка протокола 25"), EraseFailed, Stopped}));
    EXPECT_EQ(marker(), MarkerErased);
    EXPECT_FALSE(form->Timer2->enabled());
    EXPECT_TRUE(form->Timer1->enabled());
}

TEST_F(UpdateTest, RefusedMarkerWriteStopsBeforeTheErase) {
    device->scheduleFaultFor(Cmd::WriteParam, SimFault::WrongEcho, 4);
    form->B1Click();
    EXPECT_TRUE(requestsOf(Cmd::EraseProgram).empty());

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Ошибка записи"));
    EXPECT_TRUE(boxes[0].caption.isEmpty());
    EXPECT_EQ(lines().last(), Stopped);
    EXPECT_FALSE(form->Timer2->enabled());
    EXPECT_TRUE(form->Timer1->enabled());
    runFor(20);
    EXPECT_TRUE(requestsOf(Cmd::WriteBlock).empty());

    form->Timer1Timer();
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Перезагрузите прошивку I1.08"));
    EXPECT_TRUE(form->B1->isEnabled());
}

TEST_F(UpdateTest, UnansweredBlockStopsTheTransfer) {
    clickAndHoldTheWriter();
    writeBursts(3);
    device->scheduleFaultFor(Cmd::WriteBlock, SimFault::GetFails, 3);
    device->clearLog();

    form->Timer2Timer();

    EXPECT_EQ(requestsOf(Cmd::WriteBlock).size(), 1u);
    EXPECT_FALSE(form->Timer2->enabled());
    EXPECT_TRUE(form->Timer1->enabled());
    EXPECT_EQ(lines().last(), Stopped);
    EXPECT_EQ(form->Pr1->value(), 3 * 1792);
    EXPECT_EQ(marker(), MarkerErased);
}

TEST_F(UpdateTest, WrongSumShowsOneBoxAndStopsTheTransfer) {
    clickAndHoldTheWriter();
    writeBursts(2);
    device->scheduleFaultFor(Cmd::WriteBlock, SimFault::WrongSum);
    device->clearLog();

    form->Timer2Timer();

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Сбой записи 1 "));
    EXPECT_TRUE(boxes[0].caption.isEmpty());
    EXPECT_EQ(requestsOf(Cmd::WriteBlock).size(), 1u);
    EXPECT_FALSE(form->Timer2->enabled());
    EXPECT_TRUE(form->Timer1->enabled());
    EXPECT_EQ(lines().last(), Stopped);
    EXPECT_EQ(form->Pr1->value(), 2 * 1792);
    runFor(20);
    EXPECT_EQ(marker(), MarkerErased);
}

TEST_F(UpdateTest, BlockExchangeRepeatedAfterAMismatchStillCompletes) {
    device->scheduleFaultFor(Cmd::WriteBlock, SimFault::WrongEcho, 2);
    form->B1Click();
    ASSERT_TRUE(runToTheEnd());
    EXPECT_EQ(lines().last(), Succeeded);
    EXPECT_TRUE(programEqualsImage());
    EXPECT_EQ(marker(), MarkerValid);
}

TEST_F(UpdateTest, InputReportDuringTheTransferStopsTheUpdate) {
    clickAndHoldTheWriter();
    writeBursts(5);
    device->sendInputReport({0x01});
    ASSERT_TRUE(runUntil([&] { return form->Link.ActiveDevice == nullptr; }));
    device->clearLog();

    form->Timer2Timer();

    EXPECT_TRUE(device->requests().empty());
    EXPECT_EQ(lines().last(), Stopped);
    EXPECT_TRUE(form->Timer1->enabled());
    EXPECT_FALSE(form->Timer2->enabled());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(UpdateTest, RefusedFinalMarkerWriteIsNotReportedAsSuccess) {
    clickAndHoldTheWriter();
    writeBursts(BurstsPerImage + 1);
    device->scheduleFaultFor(Cmd::WriteParam, SimFault::GetFails, 3);

    form->Timer3Timer();

    EXPECT_FALSE(lines().contains(Succeeded));
    EXPECT_EQ(lines().last(), Stopped);
    EXPECT_TRUE(form->Timer1->enabled());
    EXPECT_FALSE(form->Timer3->enabled());
}

// Requests that never reach the device are answered with what it kept from the request
// before; neither the erase nor a marker write may be taken as done on such an answer.
TEST_F(UpdateTest, UndeliveredEraseOrMarkerWriteIsNotTakenAsDone) {
    struct Case {
        const char* name;
        std::uint8_t command;
        QString line;
    };
    for (const Case& c : {Case{"erase", Cmd::EraseProgram, EraseFailed},
                          Case{"marker 0x88", Cmd::WriteParam, Stopped}}) {
        device->clearFaults();
        device->scheduleFaultFor(c.command, SimFault::SetFails, 8);
        form->Timer1->setEnabled(false);
        form->B1Click();
        const bool writer = form->Timer2->enabled();
        form->Timer2->setEnabled(false);
        EXPECT_TRUE(lines().contains(c.line)) << c.name;
        EXPECT_EQ(lines().last(), Stopped) << c.name;
        EXPECT_FALSE(writer) << c.name;
        EXPECT_TRUE(form->Timer1->enabled()) << c.name;
    }
}

TEST_F(UpdateTest, UndeliveredFinalMarkerWriteIsNotReportedAsSuccess) {
    clickAndHoldTheWriter();
    writeBursts(BurstsPerImage + 1);
    // The kept answer echoes the last block; make it match the marker write's request.
    form->Link.RequestReport[Data(0)] = MarkerValid;
    device->scheduleFaultFor(Cmd::WriteParam, SimFault::SetFails, 8);

    form->Timer3Timer();

    EXPECT_EQ(marker(), MarkerErased);
    EXPECT_FALSE(lines().contains(Succeeded));
    EXPECT_EQ(lines().last(), Stopped);
}

// Timer3 is off before the marker write, whose box runs the event loop.
TEST_F(UpdateTest, BoxOfTheFinalMarkerWriteCannotStartASecondCompletion) {
    clickAndHoldTheWriter();
    writeBursts(BurstsPerImage);
    device->scheduleFaultFor(Cmd::WriteParam, SimFault::WrongEcho, 4);
    boxDelayMs = 30;
    device->clearLog();

    form->Timer2Timer();
    ASSERT_TRUE(runToTheEnd());
    runFor(30);

    EXPECT_EQ(requestsOf(Cmd::WriteParam).size(), 4u);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(lines().count(Stopped), 1);
    EXPECT_FALSE(lines().contains(Succeeded));
}

// A box runs the event loop: the device may be replugged and a new update started while it is
// open. Closing it must leave the newer update alone.
TEST_F(UpdateTest, ClosingAnOlderUpdatesBoxLeavesTheNewerUpdateRunning) {
    struct Case {
        const char* name;
        std::uint8_t command;
        SimFault fault;
        int count;
        int burstsFirst;
    };
    for (const Case& c :
         {Case{"sum box", Cmd::WriteBlock, SimFault::WrongSum, 1, 2},
          Case{"block write box", Cmd::WriteBlock, SimFault::WrongEcho, 4, 2},
          Case{"0x88 write box", Cmd::WriteParam, SimFault::WrongEcho, 4, -1},
          Case{"final marker box", Cmd::WriteParam, SimFault::WrongEcho, 4, BurstsPerImage + 1}}) {
        device->clearFaults();
        boxes.clear();
        if (c.burstsFirst >= 0) {
            clickAndHoldTheWriter();
            writeBursts(c.burstsFirst);
        }
        device->scheduleFaultFor(c.command, c.fault, c.count);
        onBox = [&](const BoxRequest&) {
            onBox = nullptr;
            bus.unplug(slot);
            settle();
            slot = bus.plug(device);
            settle();
            form->Timer1Timer();
            form->B1Click();
        };

        if (c.burstsFirst < 0) {
            form->B1Click();
        } else if (c.burstsFirst > BurstsPerImage) {
            form->Timer3Timer();
        } else {
            form->Timer2Timer();
        }

        EXPECT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_TRUE(form->Timer2->enabled()) << c.name;
        EXPECT_FALSE(form->Timer1->enabled()) << c.name;
        EXPECT_EQ(lines(), (QStringList{Connected, EraseOk})) << c.name;
        ASSERT_TRUE(runToTheEnd()) << c.name;
        EXPECT_EQ(lines().last(), Succeeded) << c.name;
        EXPECT_TRUE(programEqualsImage()) << c.name;
        form->Timer1->setEnabled(false);
    }
}

TEST_F(UpdateTest, UnplugDuringTheTransferResetsAndResumesThePoll) {
    form->B1Click();
    ASSERT_TRUE(runUntil([&] { return form->Pr1->value() >= 10 * 1792; }));
    bus.unplug(slot);
    ASSERT_TRUE(runToTheEnd());
    settle();

    EXPECT_EQ(lines(),
              (QStringList{Connected, EraseOk, QStringLiteral("Вирлок-18 отключен"), Stopped}));
    EXPECT_EQ(form->Pr1->value(), 0);
    EXPECT_TRUE(form->Timer1->enabled());
    EXPECT_FALSE(form->Timer2->enabled());
    EXPECT_FALSE(form->Timer3->enabled());
    EXPECT_EQ(form->Link.ActiveDevice, nullptr);
    EXPECT_EQ(marker(), MarkerErased);
}

TEST_F(UpdateTest, UnplugOfAnotherDeviceDoesNotDisturbTheTransfer) {
    const int keyboard = plugPlain(0x046D, 0xC31C);
    settle();
    form->Timer1Timer();
    form->B1Click();
    ASSERT_TRUE(runUntil([&] { return form->Pr1->value() >= 10 * 1792; }));
    bus.unplug(keyboard);
    ASSERT_TRUE(runToTheEnd());

    EXPECT_EQ(lines().last(), Succeeded);
    EXPECT_TRUE(programEqualsImage());
    EXPECT_EQ(marker(), MarkerValid);
}

TEST_F(UpdateTest, SecondClickAfterACompleteUpdateStartsOverAtTheFirstAddress) {
    form->B1Click();
    ASSERT_TRUE(runToTheEnd());
    form->Timer1Timer();
    ASSERT_TRUE(form->B1->isEnabled());
    device->clearLog();

    form->B1Click();
    EXPECT_EQ(lines(), (QStringList{Connected, EraseOk}));
    EXPECT_EQ(form->Pr1->value(), ImageSize);
    ASSERT_TRUE(runToTheEnd());

    const std::vector<Report> blocks = requestsOf(Cmd::WriteBlock);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ((std::array{blocks[0][Arg1], blocks[0][Arg2], blocks[0][Arg3]}),
              (std::array<std::uint8_t, 3>{0x00, 0x40, 0x00}));
    EXPECT_EQ(requestsOf(Cmd::EraseProgram).size(), 1u);
    EXPECT_EQ(lines().last(), Succeeded);
    EXPECT_TRUE(programEqualsImage());
}

TEST_F(UpdateTest, ClickWithoutADeviceKeepsThePollRunning) {
    form->Link.detach();
    form->Timer1->setEnabled(true);
    form->B1Click();
    EXPECT_EQ(lines(), QStringList{Connected});
    EXPECT_TRUE(form->Timer1->enabled());
    EXPECT_TRUE(form->B1->isEnabled());
    EXPECT_TRUE(device->requests().empty());
}

}  // namespace
}  // namespace virlok::test
