// The firmware update against the simulated device: erase, transfer, completion, and every
// way an update can stop.

#include <algorithm>
#include <utility>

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

// Which of the session's timers are on.
struct Timers {
    bool poll = false;
    bool burst = false;
    bool completion = false;
};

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
        return runUntil([this] { return finished(); }, 30000);
    }

    bool programEqualsImage() const {
        const auto image = FirmwareImage();
        const std::vector<std::uint8_t> written =
            device->programBytes(ImageFirstAddress, ImageSize);
        return std::equal(image.begin(), image.end(), written.begin(), written.end());
    }

    static Timers timersOf(const SessionSide& side) {
        return {side.poll.enabled(), side.burst.enabled(), side.completion.enabled()};
    }

    // Runs `step` on the session's thread and returns the timers as it left them. All of them
    // are held then, so that nothing of the session runs until the test gives the next tick.
    template <class Step>
    Timers byHand(Step step) {
        return onSession([step](SessionSide& side) {
            step(side);
            const Timers left = timersOf(side);
            side.poll.setEnabled(false);
            side.burst.setEnabled(false);
            side.completion.setEnabled(false);
            return left;
        });
    }
    Timers burstByHand() {
        return byHand([](SessionSide& side) { side.session.burstTick(); });
    }
    Timers completionByHand() {
        return byHand([](SessionSide& side) { side.session.completionTick(); });
    }

    // Runs the writer by hand for `ticks` bursts.
    void writeBursts(int ticks) {
        byHand([ticks](SessionSide& side) {
            for (int tick = 0; tick < ticks; ++tick) {
                side.session.burstTick();
            }
        });
    }

    void clickAndHoldTheWriter() {
        const Timers left = byHand([](SessionSide& side) { side.session.startUpdate(); });
        ASSERT_TRUE(left.burst);
    }

    // Lets a held writer go on and unplugs `unplugged` before its next tick: the scan that the
    // unplug asks for runs at once, on the session's thread.
    Timers unplugBetweenBursts(int unplugged) {
        return onSession([this, unplugged](SessionSide& side) {
            side.burst.setEnabled(true);
            bus.unplug(unplugged);
            QCoreApplication::sendPostedEvents(&side.devices);
            return timersOf(side);
        });
    }

    std::int32_t writeAddress() {
        return onSession(
            [](SessionSide& side) { return side.session.updateEngine().WriteAddress; });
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
    form->B1Click();
    const Timers running = onSession([](SessionSide& side) {
        const Timers now = timersOf(side);
        side.burst.setEnabled(false);
        return now;
    });
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Обновление прошивки"));
    EXPECT_FALSE(form->B1->isEnabled());
    EXPECT_FALSE(running.poll);
    EXPECT_TRUE(running.burst);
    EXPECT_EQ(marker(), MarkerErased);

    switchTimer(EngineTimer::Burst, true);
    ASSERT_TRUE(runToTheEnd());
    const Timers end = byHand([](SessionSide&) {});

    EXPECT_TRUE(programEqualsImage());
    EXPECT_EQ(marker(), MarkerValid);
    EXPECT_EQ(updateRequests(), 7172u);
    EXPECT_EQ(lines(), (QStringList{Connected, EraseOk, Succeeded}));
    EXPECT_TRUE(end.poll);
    EXPECT_FALSE(end.burst);
    EXPECT_FALSE(end.completion);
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
    EXPECT_FALSE(connectionState().SerialRead);
    EXPECT_EQ(writeAddress(), ImageFirstAddress);
}

TEST_F(UpdateTest, BlocksCarryAddressModelImageAndMark) {
    clickAndHoldTheWriter();
    device->clearLog();
    writeBursts(BurstsPerImage);
    completionByHand();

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
    EXPECT_EQ(writeAddress(), ImageEndAddress);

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
        const Timers left = burstByHand();
        ASSERT_TRUE(left.burst) << tick;
        ASSERT_EQ(requestsOf(Cmd::WriteBlock).size(), 112u) << tick;
        ASSERT_EQ(writeAddress(), ImageFirstAddress + tick * 1792) << tick;
        ASSERT_EQ(form->Pr1->value(), tick * 1792) << tick;
        ASSERT_FALSE(left.completion);
    }
    device->clearLog();
    form->Pr1->setMaximum(127);
    const Timers handOver = burstByHand();
    EXPECT_TRUE(device->requests().empty());
    EXPECT_FALSE(handOver.burst);
    EXPECT_TRUE(handOver.completion);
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
        form->Label1->setText("before");

        const Timers left = byHand([&scripted](SessionSide& side) {
            side.session.link().attach(scripted, {}, true);
            side.session.startUpdate();
            side.session.link().detach();
        });

        EXPECT_EQ(lines().at(1), c.erased ? EraseOk : EraseFailed);
        EXPECT_EQ(lines().last(), c.erased ? EraseOk : Stopped);
        EXPECT_EQ(scripted.requests().size(), 3u);
        EXPECT_EQ(left.burst, c.erased);
        EXPECT_EQ(form->Label1->text(),
                  c.erased ? QStringLiteral("Обновление прошивки") : QStringLiteral("before"));
        EXPECT_NE(left.poll, c.erased);
        EXPECT_FALSE(form->B1->isEnabled());
        // A start while an update runs is ignored: the next case starts from its end.
        byHand([](SessionSide& side) { side.session.stopUpdate(); });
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
    EXPECT_FALSE(timerOn(EngineTimer::Burst));
    EXPECT_TRUE(timerOn(EngineTimer::Poll));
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
    EXPECT_FALSE(timerOn(EngineTimer::Burst));
    EXPECT_TRUE(timerOn(EngineTimer::Poll));
    runFor(20);
    EXPECT_TRUE(requestsOf(Cmd::WriteBlock).empty());

    pollTick();
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Перезагрузите прошивку I1.08"));
    EXPECT_TRUE(form->B1->isEnabled());
}

TEST_F(UpdateTest, UnansweredBlockStopsTheTransfer) {
    clickAndHoldTheWriter();
    writeBursts(3);
    device->scheduleFaultFor(Cmd::WriteBlock, SimFault::GetFails, 3);
    device->clearLog();

    const Timers left = burstByHand();

    EXPECT_EQ(requestsOf(Cmd::WriteBlock).size(), 1u);
    EXPECT_FALSE(left.burst);
    EXPECT_TRUE(left.poll);
    EXPECT_EQ(lines().last(), Stopped);
    EXPECT_EQ(form->Pr1->value(), 3 * 1792);
    EXPECT_EQ(marker(), MarkerErased);
}

TEST_F(UpdateTest, WrongSumShowsOneBoxAndStopsTheTransfer) {
    clickAndHoldTheWriter();
    writeBursts(2);
    device->scheduleFaultFor(Cmd::WriteBlock, SimFault::WrongSum);
    device->clearLog();

    const Timers left = burstByHand();

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Сбой записи 1 "));
    EXPECT_TRUE(boxes[0].caption.isEmpty());
    EXPECT_EQ(requestsOf(Cmd::WriteBlock).size(), 1u);
    EXPECT_FALSE(left.burst);
    EXPECT_TRUE(left.poll);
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
    ASSERT_TRUE(runUntil([&] { return activeDevice() == nullptr; }));
    device->clearLog();

    const Timers left = burstByHand();

    EXPECT_TRUE(device->requests().empty());
    EXPECT_EQ(lines().last(), Stopped);
    EXPECT_TRUE(left.poll);
    EXPECT_FALSE(left.burst);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(UpdateTest, RefusedFinalMarkerWriteIsNotReportedAsSuccess) {
    clickAndHoldTheWriter();
    writeBursts(BurstsPerImage + 1);
    device->scheduleFaultFor(Cmd::WriteParam, SimFault::GetFails, 3);

    const Timers left = completionByHand();

    EXPECT_FALSE(lines().contains(Succeeded));
    EXPECT_EQ(lines().last(), Stopped);
    EXPECT_TRUE(left.poll);
    EXPECT_FALSE(left.completion);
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
        switchTimer(EngineTimer::Poll, false);
        form->B1Click();
        settle();
        EXPECT_TRUE(lines().contains(c.line)) << c.name;
        EXPECT_EQ(lines().last(), Stopped) << c.name;
        EXPECT_FALSE(timerOn(EngineTimer::Burst)) << c.name;
        EXPECT_TRUE(timerOn(EngineTimer::Poll)) << c.name;
    }
}

TEST_F(UpdateTest, UndeliveredFinalMarkerWriteIsNotReportedAsSuccess) {
    clickAndHoldTheWriter();
    writeBursts(BurstsPerImage + 1);
    // The kept answer echoes the last block; make it match the marker write's request.
    onSession([](SessionSide& side) { side.session.link().RequestReport[Data(0)] = MarkerValid; });
    device->scheduleFaultFor(Cmd::WriteParam, SimFault::SetFails, 8);

    completionByHand();

    EXPECT_EQ(marker(), MarkerErased);
    EXPECT_FALSE(lines().contains(Succeeded));
    EXPECT_EQ(lines().last(), Stopped);
}

// The completion's timer goes off before the marker write, which takes several tries here and
// opens a box: a tick meanwhile would complete the update a second time.
TEST_F(UpdateTest, BoxOfTheFinalMarkerWriteCannotStartASecondCompletion) {
    clickAndHoldTheWriter();
    writeBursts(BurstsPerImage);
    device->scheduleFaultFor(Cmd::WriteParam, SimFault::WrongEcho, 4);
    boxDelayMs = 30;
    device->clearLog();

    // The hand-over tick; the completion then comes on its own timer.
    onSession([](SessionSide& side) { side.session.burstTick(); });
    ASSERT_TRUE(runToTheEnd());
    runFor(30);

    EXPECT_EQ(requestsOf(Cmd::WriteParam).size(), 4u);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(lines().count(Stopped), 1);
    EXPECT_FALSE(lines().contains(Succeeded));
}

// A box does not hold the session: by the time the window shows it, the update that opened it
// has stopped, and while it is open the device may be replugged and a new update started.
// Neither the box nor the older update's end may touch the newer one.
TEST_F(UpdateTest, ClosingAnOlderUpdatesBoxLeavesTheNewerUpdateRunning) {
    struct Case {
        const char* name;
        std::uint8_t command;
        SimFault fault;
        int count;
        int burstsFirst;
    };
    // Set by the box's handler.
    bool replugged = false;
    Timers newer;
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
        replugged = false;
        newer = {};
        onBox = [&](const BoxRequest&) {
            if (std::exchange(replugged, true)) {
                return;
            }
            bus.unplug(slot);
            settle();
            slot = bus.plug(device);
            settle();
            pollTick();
            newer = byHand([](SessionSide& side) { side.session.startUpdate(); });
        };

        onSession([&c](SessionSide& side) {
            if (c.burstsFirst < 0) {
                side.session.startUpdate();
            } else if (c.burstsFirst > BurstsPerImage) {
                side.session.completionTick();
            } else {
                side.session.burstTick();
            }
        });

        EXPECT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_TRUE(newer.burst) << c.name;
        EXPECT_FALSE(newer.poll) << c.name;
        EXPECT_EQ(lines(), (QStringList{Connected, EraseOk})) << c.name;
        switchTimer(EngineTimer::Burst, true);
        ASSERT_TRUE(runToTheEnd()) << c.name;
        EXPECT_EQ(lines().last(), Succeeded) << c.name;
        EXPECT_TRUE(programEqualsImage()) << c.name;
        switchTimer(EngineTimer::Poll, false);
        onBox = nullptr;
    }
}

TEST_F(UpdateTest, UnplugDuringTheTransferResetsAndResumesThePoll) {
    clickAndHoldTheWriter();
    writeBursts(10);
    ASSERT_EQ(form->Pr1->value(), 10 * 1792);

    const Timers left = unplugBetweenBursts(slot);
    ASSERT_TRUE(runToTheEnd());
    settle();

    EXPECT_EQ(lines(),
              (QStringList{Connected, EraseOk, QStringLiteral("Вирлок-18 отключен"), Stopped}));
    EXPECT_EQ(form->Pr1->value(), 0);
    EXPECT_TRUE(left.poll);
    EXPECT_FALSE(left.burst);
    EXPECT_FALSE(left.completion);
    EXPECT_EQ(activeDevice(), nullptr);
    EXPECT_EQ(marker(), MarkerErased);
}

TEST_F(UpdateTest, UnplugOfAnotherDeviceDoesNotDisturbTheTransfer) {
    const int keyboard = plugPlain(0x046D, 0xC31C);
    settle();
    pollTick();
    clickAndHoldTheWriter();
    writeBursts(10);

    const Timers left = unplugBetweenBursts(keyboard);
    EXPECT_TRUE(left.burst);
    EXPECT_FALSE(left.poll);
    ASSERT_TRUE(runToTheEnd());

    EXPECT_EQ(lines().last(), Succeeded);
    EXPECT_TRUE(programEqualsImage());
    EXPECT_EQ(marker(), MarkerValid);
}

TEST_F(UpdateTest, SecondClickAfterACompleteUpdateStartsOverAtTheFirstAddress) {
    form->B1Click();
    ASSERT_TRUE(runToTheEnd());
    pollTick();
    ASSERT_TRUE(form->B1->isEnabled());
    device->clearLog();

    clickAndHoldTheWriter();
    EXPECT_EQ(lines(), (QStringList{Connected, EraseOk}));
    EXPECT_EQ(form->Pr1->value(), ImageSize);
    switchTimer(EngineTimer::Burst, true);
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
    const Timers left = byHand([](SessionSide& side) {
        side.session.link().detach();
        side.poll.setEnabled(true);
        side.session.startUpdate();
    });
    EXPECT_EQ(lines(), QStringList{Connected});
    EXPECT_TRUE(left.poll);
    EXPECT_TRUE(form->B1->isEnabled());
    EXPECT_TRUE(device->requests().empty());
}

}  // namespace
}  // namespace virlok::test
