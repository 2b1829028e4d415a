// The engine without a window: the one update driver run against a recording face and loop,
// the simulated device driven straight.

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "engine/update_texts.h"
#include "platform/error.h"
#include "support/engine_fixture.h"
#include "support/outcome_print.h"
#include "support/transfer_result_print.h"

namespace virlok::test {
namespace {

// What the simulated device's failed transfers say, and what is said when none failed.
const TransferResult Unanswered{TransferError::TimedOut, ETIMEDOUT};
const TransferResult NoFailure{};

// The engine's own sequences; the rules both faces share are tables in update_rules_test.cpp.
class EngineTest : public EngineFixture {};

// One call: the erase, 64 bursts a millisecond apart with the devices' reports taken before
// each, and the completion two milliseconds after the last.
TEST_F(EngineTest, OneCallRunsTheWholeUpdateWithItsPauses) {
    std::vector<bool> pollDuringTheUpdate;
    report.betweenBursts = [&](int) {
        pollDuringTheUpdate.push_back(report.pollOn);
        EXPECT_EQ(device.paramByte(FirmwareMarkerAddress), MarkerErased);
        EXPECT_TRUE(update.running());
    };
    EXPECT_EQ(update.run(), UpdateOutcome::Succeeded);

    std::vector<int> pauses(BurstsPerImage, UpdateEngine::BurstIntervalMs);
    pauses.push_back(UpdateEngine::CompletionIntervalMs);
    EXPECT_EQ(report.pauses, pauses);
    EXPECT_EQ(report.handOvers, BurstsPerImage + 1);
    EXPECT_EQ(pollDuringTheUpdate, std::vector<bool>(BurstsPerImage + 1, false));
    EXPECT_EQ(device.programBytes(ImageFirstAddress, ImageSize), image);
    EXPECT_EQ(device.paramByte(FirmwareMarkerAddress), MarkerValid);
    EXPECT_TRUE(report.pollOn);
    EXPECT_EQ(report.lines, (std::vector<QString>{connectedLine(ModelNumberText),
                                                  EraseSucceededLine, UpdateSucceededLine}));
    ASSERT_EQ(report.progressValues.size(), static_cast<std::size_t>(BurstsPerImage));
    EXPECT_EQ(report.progressValues.front(), ImageSize / BurstsPerImage);
    EXPECT_EQ(report.progressValues.back(), ImageSize);
    EXPECT_EQ(report.maximum, ImageSize);
    EXPECT_EQ(report.endings, std::vector<UpdateOutcome>{UpdateOutcome::Succeeded});
    EXPECT_EQ(blocksWritten(), static_cast<std::size_t>(ImageSize / BlockSize));
}

// The measuring program is ended, and its end waited for, before the update's first request;
// one that outlives the wait starts nothing.
TEST_F(EngineTest, TheMeasuringProgramIsGoneBeforeTheFirstRequest) {
    for (const bool gone : {true, false}) {
        SCOPED_TRACE(gone ? "gone" : "still there");
        device.clearLog();
        report.lines.clear();
        int ends = 0;
        std::size_t sentBefore = 1;
        UpdateEngine engine{
            link, connection, report, report, monitor, {image, false}, inhibitSleep, [&] {
                ++ends;
                sentBefore = device.transfers().size();
                return CompanionOutcome{.ended = gone, .others = {}};
            }};
        report.stopAfter = report.handOvers + 1;
        const UpdateOutcome outcome = engine.run();
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(sentBefore, 0u);
        if (gone) {
            EXPECT_EQ(outcome, UpdateOutcome::Stopped);
            continue;
        }
        EXPECT_EQ(outcome, UpdateOutcome::CompanionAlive);
        EXPECT_TRUE(device.transfers().empty());
        EXPECT_EQ(report.lines.back(), CompanionAliveLine);
    }
}

// A stop asked for in the middle of a burst (a device answering slowly makes a burst last up
// to minutes) lands after the block in flight: nothing more is written, and the firmware stays
// marked not valid.
TEST_F(EngineTest, AStopDuringABurstEndsTheUpdateAfterTheBlockInFlight) {
    constexpr std::size_t BlocksBeforeTheStop = 100;
    static_assert(BlocksBeforeTheStop % (ImageSize / BurstsPerImage / BlockSize) != 0);
    // Asked before every block, as the stop is: the test's way to ask for it mid-burst.
    update.lossCheck([this](const FeatureDevice&) {
        if (blocksWritten() == BlocksBeforeTheStop) {
            report.stopAfter = 0;
        }
        return false;
    });
    EXPECT_EQ(update.run(), UpdateOutcome::Stopped);
    EXPECT_EQ(blocksWritten(), BlocksBeforeTheStop);
    EXPECT_EQ(device.paramByte(FirmwareMarkerAddress), MarkerErased);
    EXPECT_EQ(report.endings, std::vector<UpdateOutcome>{UpdateOutcome::Stopped});
}

// A stop asked for (the window closed, Ctrl-C) is seen between two bursts, said once, and
// leaves the poll on.
TEST_F(EngineTest, AStopBetweenBurstsLeavesTheFirmwareMarkedNotValid) {
    report.stopAfter = 6;
    EXPECT_EQ(update.run(), UpdateOutcome::Stopped);
    EXPECT_EQ(device.paramByte(FirmwareMarkerAddress), MarkerErased);
    EXPECT_EQ(blocksWritten(),
              static_cast<std::size_t>(5 * ImageSize / BurstsPerImage / BlockSize));
    EXPECT_EQ(std::count(report.lines.begin(), report.lines.end(), UpdateStoppedLine), 1);
    EXPECT_EQ(report.endings, std::vector<UpdateOutcome>{UpdateOutcome::Stopped});
    EXPECT_TRUE(report.pollOn);
    EXPECT_FALSE(update.running());
}

TEST_F(EngineTest, EveryFailureEndsWithItsOwnOutcome) {
    struct Case {
        const char* name;
        std::uint8_t command;
        SimFault fault;
        int transfers;
        UpdateOutcome outcome;
        // The failed transfer named with the outcome; none when the device answered wrongly.
        TransferResult reason;
    };
    const Case cases[] = {
        {"erase refused", Cmd::EraseProgram, SimFault::EraseRefused, 1, UpdateOutcome::EraseFailed,
         NoFailure},
        {"erase unanswered", Cmd::EraseProgram, SimFault::GetFails, 3, UpdateOutcome::EraseFailed,
         Unanswered},
        {"erase never delivered", Cmd::EraseProgram, SimFault::SetFails, 2,
         UpdateOutcome::EraseFailed, Unanswered},
        {"sum mismatch", Cmd::WriteBlock, SimFault::WrongSum, 1, UpdateOutcome::BlockFailed,
         NoFailure},
        {"block unanswered", Cmd::WriteBlock, SimFault::GetFails, 100, UpdateOutcome::BlockFailed,
         Unanswered},
        {"first marker never delivered", Cmd::WriteParam, SimFault::SetFails, 100,
         UpdateOutcome::PrepareFailed, Unanswered},
    };
    for (const Case& c : cases) {
        VirlokDevice faulty;
        RecordingSession caseReport;
        DeviceLink caseLink{host};
        caseLink.attach(faulty);
        StatusMonitor caseMonitor{caseLink, connection, caseReport};
        UpdateEngine engine{caseLink,    connection,     caseReport,   caseReport,
                            caseMonitor, {image, false}, inhibitSleep, noCompanion};
        faulty.scheduleFaultFor(c.command, c.fault, c.transfers);
        EXPECT_EQ(engine.run(), c.outcome) << c.name;
        EXPECT_EQ(engine.failureReason(), c.reason) << c.name;
        // No erase asked for without the marker saying so first.
        const auto transfers = faulty.transfers();
        const bool erased = std::any_of(transfers.begin(), transfers.end(), [](const auto& t) {
            return t.kind == TransferKind::Set && t.command == Cmd::EraseProgram;
        });
        EXPECT_EQ(erased, c.outcome != UpdateOutcome::PrepareFailed) << c.name;
        if (erased) {
            EXPECT_EQ(faulty.paramByte(FirmwareMarkerAddress), MarkerErased) << c.name;
        }
        EXPECT_TRUE(caseReport.pollOn) << c.name;
    }
}

TEST_F(EngineTest, ThePollGivesItsValuesAsReadAndNothingOfAFailedRead) {
    device.setBatteryRaw(3000);
    monitor.tick();
    const PollReading& read = monitor.lastReading();
    ASSERT_TRUE(read.marker && read.battery && read.serial && read.version);
    EXPECT_EQ(*read.marker, MarkerValid);
    EXPECT_EQ(read.battery->shownMillivolts, 3277u);
    EXPECT_TRUE(read.battery->low);
    EXPECT_EQ(QString::fromLatin1(*read.serial), report.shownSerial);
    EXPECT_EQ(read.status, report.shownStatus);
    EXPECT_TRUE(report.updateOn);
    EXPECT_EQ(read.markerRead, NoFailure);

    device.scheduleFault(SimFault::GetFails, 100);
    monitor.tick();
    const PollReading& failed = monitor.lastReading();
    EXPECT_FALSE(failed.marker || failed.battery || failed.serial || failed.version);
    EXPECT_EQ(failed.markerRead, Unanswered);
}

}  // namespace
}  // namespace virlok::test
