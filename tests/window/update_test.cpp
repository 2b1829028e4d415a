// The firmware update against the simulated device: erase, transfer, completion, and every
// way an update can stop.

#include <algorithm>
#include <array>
#include <utility>

#include <QProgressBar>

#include "engine/update_texts.h"
#include "image/firmware_image.h"
#include "protocol/commands.h"
#include "support/device_lines.h"
#include "support/scripted_device.h"
#include "support/update_pause.h"
#include "support/virlok_fixture.h"

namespace virlok::test {
namespace {

constexpr int ImageBlocks = ImageSize / BlockSize;

constexpr int BlocksPerBurst = ImageBlocks / BurstsPerImage;
constexpr int BurstBytes = ImageSize / BurstsPerImage;

class UpdateTest : public VirlokFixture {
protected:
    // A poll tick first, as a user sees the device before clicking.
    void SetUp() override {
        VirlokFixture::SetUp();
        pollTick();
        ASSERT_TRUE(form->B1->isEnabled());
        device->clearLog();
    }

    bool finished() const { return lines().contains(Succeeded) || lines().contains(Stopped); }
    bool runToTheEnd() {
        return runUntil([this] { return finished(); });
    }
    // A click, and the update it starts run to its end. The list is cleared first, so that an
    // earlier update's end is not taken for this one's.
    bool update() {
        form->LB->clearLines();
        form->B1Click();
        return runToTheEnd();
    }

    bool programEqualsImage() const {
        const auto image = FirmwareImage();
        const std::vector<std::uint8_t> written =
            device->programBytes(ImageFirstAddress, ImageSize);
        return std::equal(image.begin(), image.end(), written.begin(), written.end());
    }

    std::uint8_t marker() const { return device->paramByte(FirmwareMarkerAddress); }

    // The requests of an update, without those of a poll tick that may follow its end.
    std::size_t updateRequests() const {
        const std::vector<Report> requests = device->requests();
        return static_cast<std::size_t>(
            std::count_if(requests.begin(), requests.end(), [](const Report& request) {
                const std::uint8_t command = request[CommandByte];
                return command != Cmd::ReadParam && command != Cmd::ReadBattery &&
                       command != Cmd::Control && command != Cmd::ReadSerial &&
                       command != Cmd::ReadVersion;
            }));
    }
};

TEST_F(UpdateTest, CleanUpdateWritesTheWholeImageAndMarksItValid) {
    const UpdatePause pause;
    betweenBursts(1, pause.hook());
    form->B1Click();
    ASSERT_TRUE(pause.waitUntilHeld());
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Обновление прошивки"));
    EXPECT_FALSE(form->B1->isEnabled());
    EXPECT_EQ(marker(), MarkerErased);
    pause.letGo();
    ASSERT_TRUE(runToTheEnd());

    EXPECT_TRUE(programEqualsImage());
    EXPECT_EQ(marker(), MarkerValid);
    EXPECT_EQ(updateRequests(), 7172u);
    EXPECT_EQ(lines(), (QStringList{Connected, EraseOk, Succeeded}));
    EXPECT_TRUE(pollOn());
    // The end offers no update: only the poll's next look at the device does.
    EXPECT_EQ(form->B1->isEnabled(), !requestsOf(Cmd::ReadBattery).empty());
    EXPECT_EQ(form->Pr1->maximum(), ImageSize);
    EXPECT_EQ(form->Pr1->value(), ImageSize);
    EXPECT_TRUE(boxes.empty());
}

// The marker goes to 0x88 before the erase, so that no erased program is ever marked valid;
// 0x13 is directly followed by the erase, which it may arm.
TEST_F(UpdateTest, ClickSendsMarkerPrepareAndEraseInOrder) {
    form->LB->append("old line");
    // Held once the first block's request is made, before its answer.
    const UpdatePause pause;
    device->afterTransfers(transfersThroughBurst(0) + 1, pause.hook());
    form->B1Click();
    ASSERT_TRUE(pause.waitUntilHeld());

    const std::vector<Report> requests = device->requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3][CommandByte], Cmd::WriteBlock);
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
    pause.letGo();
    ASSERT_TRUE(runToTheEnd());
}

TEST_F(UpdateTest, BlocksCarryAddressModelImageAndMark) {
    ASSERT_TRUE(update());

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

    // The completion's marker write carries the last block's stale bytes, which the device echoes.
    const std::vector<Report> writes = requestsOf(Cmd::WriteParam);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1][Data(0)], MarkerValid);
    EXPECT_TRUE(std::equal(image.end() - 15, image.end(), writes[1].begin() + Data(1)));
    EXPECT_EQ(writes[1][BlockMark], 0x22);
    EXPECT_EQ(marker(), MarkerValid);
}

// The bar moves once a burst, by a sixty-fourth of the image, up to the whole.
TEST_F(UpdateTest, TheBarMovesInSixtyFourSteps) {
    QList<int> shown;
    QObject::connect(form->Pr1, &QProgressBar::valueChanged, form.get(),
                     [&](int value) { shown.push_back(value); });
    ASSERT_TRUE(update());
    QList<int> steps;
    for (int burst = 1; burst <= BurstsPerImage; ++burst) {
        steps.push_back(burst * BurstBytes);
    }
    shown.removeAll(0);
    EXPECT_EQ(shown, steps);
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

        onSession([&scripted](SessionSide& side) {
            side.session.link().attach(scripted, {}, true);
            side.session.update();
            side.session.link().detach();
        });

        EXPECT_EQ(lines().at(1), c.erased ? EraseOk : EraseFailed);
        EXPECT_EQ(lines().last(), Stopped);
        const std::vector<Report> requests = scripted.requests();
        ASSERT_GE(requests.size(), 3u);
        EXPECT_EQ(requests[2][CommandByte], Cmd::EraseProgram);
        // Blocks only after an erase that said so.
        EXPECT_EQ(requests.size() > 3, c.erased);
        EXPECT_FALSE(form->B1->isEnabled());
    }
}

// The bytes left from an older answer prove nothing about an erase that was not answered.
TEST_F(UpdateTest, EraseWithoutAnAnswerFailsWhateverTheBufferHolds) {
    onSession([](SessionSide& side) {
        side.session.link().ResponseReport[1] = 0xFF;
        side.session.link().ResponseReport[2] = 0xFF;
    });
    device->scheduleFaultFor(Cmd::EraseProgram, SimFault::GetFails, 3);
    form->B1Click();
    settle();
    EXPECT_EQ(lines(), (QStringList{Connected, QStringLiteral("Сбой чтения"),
                                    QStringLiteral("Ошибка протокола 25"), EraseFailed, Stopped}));
    EXPECT_EQ(marker(), MarkerErased);
    EXPECT_TRUE(requestsOf(Cmd::WriteBlock).empty());
    EXPECT_TRUE(pollOn());
}

TEST_F(UpdateTest, RefusedMarkerWriteStopsBeforeTheErase) {
    device->scheduleFaultFor(Cmd::WriteParam, SimFault::WrongEcho, 4);
    form->B1Click();
    settle();
    EXPECT_TRUE(requestsOf(Cmd::EraseProgram).empty());

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Ошибка записи"));
    EXPECT_TRUE(boxes[0].caption.isEmpty());
    EXPECT_EQ(lines().last(), Stopped);
    EXPECT_TRUE(pollOn());
    EXPECT_TRUE(requestsOf(Cmd::WriteBlock).empty());

    pollTick();
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Перезагрузите прошивку I1.08"));
    EXPECT_TRUE(form->B1->isEnabled());
}

// The first block the device does not confirm ends the transfer: the bar stays at the last
// whole burst, and the firmware stays marked not valid.
TEST_F(UpdateTest, AnUnconfirmedBlockStopsTheTransfer) {
    struct Case {
        const char* name;
        SimFault fault;
        int transfers;
        int box;
    };
    for (const Case& c : {Case{"unanswered", SimFault::GetFails, 3, 0},
                          Case{"wrong sum", SimFault::WrongSum, 1, 1}}) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        device->clearLog();
        betweenBursts(
            3, [this, c] { device->scheduleFaultFor(Cmd::WriteBlock, c.fault, c.transfers); });
        ASSERT_TRUE(update());

        EXPECT_EQ(requestsOf(Cmd::WriteBlock).size(), 3u * BlocksPerBurst + 1);
        ASSERT_EQ(boxes.size(), static_cast<std::size_t>(c.box));
        if (c.box > 0) {
            EXPECT_EQ(boxes[0].text, QStringLiteral("Сбой записи 1 "));
            EXPECT_TRUE(boxes[0].caption.isEmpty());
        }
        EXPECT_TRUE(pollOn());
        EXPECT_EQ(lines().last(), Stopped);
        EXPECT_EQ(form->Pr1->value(), 3 * BurstBytes);
        EXPECT_EQ(marker(), MarkerErased);
        switchPoll(false);
        pollTick();
    }
}

TEST_F(UpdateTest, BlockExchangeRepeatedAfterAMismatchStillCompletes) {
    device->scheduleFaultFor(Cmd::WriteBlock, SimFault::WrongEcho, 2);
    ASSERT_TRUE(update());
    EXPECT_EQ(lines().last(), Succeeded);
    EXPECT_TRUE(programEqualsImage());
    EXPECT_EQ(marker(), MarkerValid);
}

// The report is seen at the next block, before the tracking has it: nothing more is written.
TEST_F(UpdateTest, InputReportDuringTheTransferStopsTheUpdate) {
    betweenBursts(5, [this] {
        device->sendInputReport({0x01});
        bus.waitForInputReports(slot);
    });
    ASSERT_TRUE(update());
    settle();

    EXPECT_EQ(requestsOf(Cmd::WriteBlock).size(), 5u * BlocksPerBurst);
    EXPECT_EQ(lines().last(), Stopped);
    EXPECT_EQ(activeDevice(), nullptr);
    EXPECT_TRUE(pollOn());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(marker(), MarkerErased);
}

// A final marker write that fails, or never reaches the device, is no success in the window
// either (what the device holds then is the engine's table, update_rules_test). The kept answer
// of an undelivered one echoes the last block: the block's data byte is made to match.
TEST_F(UpdateTest, AFailedFinalMarkerWriteIsNotReportedAsSuccess) {
    struct Case {
        const char* name;
        SimFault fault;
        int transfers;
    };
    for (const Case& c :
         {Case{"refused", SimFault::GetFails, 3}, Case{"undelivered", SimFault::SetFails, 8}}) {
        SCOPED_TRACE(c.name);
        betweenBursts(BurstsPerImage, [this, c] {
            device->scheduleFaultFor(Cmd::WriteParam, c.fault, c.transfers);
        });
        ASSERT_TRUE(update());
        EXPECT_FALSE(lines().contains(Succeeded));
        EXPECT_EQ(lines().last(), Stopped);
        EXPECT_TRUE(pollOn());
        switchPoll(false);
        pollTick();
    }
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
        switchPoll(false);
        form->B1Click();
        settle();
        EXPECT_TRUE(lines().contains(c.line)) << c.name;
        EXPECT_EQ(lines().last(), Stopped) << c.name;
        EXPECT_TRUE(requestsOf(Cmd::WriteBlock).empty()) << c.name;
        EXPECT_TRUE(pollOn()) << c.name;
    }
}

// Clicks and commands the window sent while an update ran were made for the device as it
// stood before: once the update has ended, none of them starts an update or sends a command.
TEST_F(UpdateTest, RequestsMadeDuringAnUpdateAreNotCarriedOutAfterIt) {
    const UpdatePause pause;
    betweenBursts(2, pause.hook());
    form->B1Click();
    ASSERT_TRUE(pause.waitUntilHeld());
    form->session().startUpdate();
    form->session().service(ServiceCommand::EraseChip);
    pause.letGo();
    ASSERT_TRUE(runToTheEnd());
    settle();

    EXPECT_EQ(requestsOf(Cmd::EraseProgram).size(), 1u);
    EXPECT_TRUE(requestsOf(Cmd::EraseMemory).empty());
    EXPECT_EQ(lines().last(), ServiceRefusedLine);
    EXPECT_TRUE(programEqualsImage());
    EXPECT_EQ(marker(), MarkerValid);
}

// A box does not hold the session: by the time the window shows it, the update that opened it
// has stopped, and while it is open the device may be replugged and a new update started.
// Neither the box nor the older update's end touches the newer one.
TEST_F(UpdateTest, ClosingAnOlderUpdatesBoxLeavesTheNewerUpdateRunning) {
    betweenBursts(2, [this] { device->scheduleFaultFor(Cmd::WriteBlock, SimFault::WrongSum); });
    bool replugged = false;
    onBox = [&](const BoxRequest&) {
        if (std::exchange(replugged, true)) {
            return;
        }
        bus.unplug(slot);
        settle();
        slot = bus.plug(device);
        settle();
        pollTick();
        form->LB->clearLines();
        form->B1Click();
        ASSERT_TRUE(runToTheEnd());
    };
    form->B1Click();
    ASSERT_TRUE(runUntil([&] { return replugged && finished(); }));
    settle();

    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(lines(), (QStringList{Connected, EraseOk, Succeeded}));
    EXPECT_TRUE(programEqualsImage());
    EXPECT_EQ(marker(), MarkerValid);
}

TEST_F(UpdateTest, UnplugDuringTheTransferResetsAndResumesThePoll) {
    betweenBursts(10, [this] { bus.unplug(slot); });
    ASSERT_TRUE(update());
    settle();

    EXPECT_EQ(lines(),
              (QStringList{Connected, EraseOk, QStringLiteral("Вирлок-18 отключен"), Stopped}));
    EXPECT_EQ(requestsOf(Cmd::WriteBlock).size(), 10u * BlocksPerBurst);
    EXPECT_EQ(form->Pr1->value(), 0);
    EXPECT_TRUE(pollOn());
    EXPECT_EQ(activeDevice(), nullptr);
    EXPECT_EQ(marker(), MarkerErased);
}

TEST_F(UpdateTest, UnplugOfAnotherDeviceDoesNotDisturbTheTransfer) {
    const int keyboard = plugPlain(0x046D, 0xC31C);
    settle();
    pollTick();
    betweenBursts(10, [this, keyboard] { bus.unplug(keyboard); });
    ASSERT_TRUE(update());

    EXPECT_EQ(lines().last(), Succeeded);
    EXPECT_TRUE(programEqualsImage());
    EXPECT_EQ(marker(), MarkerValid);
}

TEST_F(UpdateTest, SecondClickAfterACompleteUpdateStartsOverAtTheFirstAddress) {
    ASSERT_TRUE(update());
    pollTick();
    ASSERT_TRUE(form->B1->isEnabled());
    device->clearLog();

    const UpdatePause pause;
    device->afterTransfers(transfersThroughBurst(0) + 1, pause.hook());
    form->B1Click();
    ASSERT_TRUE(pause.waitUntilHeld());
    EXPECT_EQ(lines(), (QStringList{Connected, EraseOk}));
    EXPECT_EQ(form->Pr1->value(), ImageSize);
    pause.letGo();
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
    const bool pollLeftOn = onSession([](SessionSide& side) {
        side.session.link().detach();
        side.poll.setEnabled(true);
        side.session.update();
        return side.poll.enabled();
    });
    EXPECT_EQ(lines(), QStringList{Connected});
    EXPECT_TRUE(pollLeftOn);
    EXPECT_TRUE(form->B1->isEnabled());
    EXPECT_TRUE(device->requests().empty());
}

}  // namespace
}  // namespace virlok::test
