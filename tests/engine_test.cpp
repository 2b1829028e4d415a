// The engine without a window: fake timers and a recording report, the simulated device
// driven straight.

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <vector>

#include "engine/connection_texts.h"
#include "engine/status_monitor.h"
#include "engine/update_engine.h"
#include "engine/update_texts.h"
#include "platform/error.h"
#include "protocol/commands.h"
#include "protocol/image_block.h"
#include "sim/virlok_device.h"
#include "support/recording_host.h"
#include "support/recording_report.h"
#include "support/transfer_result_print.h"

namespace virlok::test {
namespace {

// What the simulated device's failed transfers say, and what is said when none failed.
const TransferResult Unanswered{TransferError::TimedOut, ETIMEDOUT};
// An empty result stands for "no transfer failed"; tests expect it after a success and where the
// device answered but refused or summed wrongly.
const TransferResult NoFailure{};

// Fills the image with a byte ramp: index 0 gives 5, index 1 gives 18, index 20 gives 265, cut to
// 9. Neighbouring blocks therefore differ, so a block written one place off shows when the program
// memory is compared with the image.
std::vector<std::uint8_t> patternImage() {
    std::vector<std::uint8_t> image(ImageSize);
    for (std::size_t index = 0; index < image.size(); ++index) {
        image[index] = static_cast<std::uint8_t>(index * 13 + 5);
    }
    return image;
}

// Holds one engine with its monitor on a simulated device. Nothing runs by itself: the report only
// remembers which timers the engine switched on, and the test or drive() calls the matching tick.
class EngineTest : public ::testing::Test {
protected:
    EngineTest() {
        connection.ModelText = ModelNumberText;
        connection.ModelCode = ModelCode18;
        link.attach(device);
    }

    // Ticks whichever of the update's timers is on, as the window's event loop would, and
    // counts the ticks.
    int drive(int stopAfterBursts = -1) {
        // Only burst ticks are counted; a completion tick passes uncounted. The default limit of
        // -1 never equals the count, so the update then runs until both timers are off.
        int bursts = 0;
        while (report.on(EngineTimer::Burst) || report.on(EngineTimer::Completion)) {
            // Checked before the tick, so drive(5) runs five bursts and stops the update in place
            // of the sixth.
            if (bursts == stopAfterBursts) {
                update.stop();
                break;
            }
            if (report.on(EngineTimer::Burst)) {
                update.burstTick();
                ++bursts;
            } else {
                update.completionTick();
            }
        }
        return bursts;
    }

    // Counts the command in the device's log since the last clearLog(), not since the last
    // start().
    std::size_t countOf(std::uint8_t command) const {
        const auto commands = device.commands();
        return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), command));
    }

    // The order of these members matters, because they are constructed as declared: the link needs
    // the host, the monitor needs the link, connection and report, and the engine needs all of
    // those and an image already filled, since a wrong size makes its constructor throw.
    VirlokDevice device;
    RecordingHost host;
    DeviceLink link{host};
    ConnectionState connection;
    RecordingReport report;
    std::vector<std::uint8_t> image = patternImage();
    StatusMonitor monitor{link, connection, report};
    UpdateEngine update{link, connection, report, monitor, {image, false}};
};

TEST_F(EngineTest, AWholeUpdateRunsOnItsTimersAlone) {
    update.start();
    // start() alone must already have swapped the poll for the burst timer and marked the firmware
    // erased, before a single burst tick.
    EXPECT_FALSE(report.on(EngineTimer::Poll));
    EXPECT_TRUE(report.on(EngineTimer::Burst));
    EXPECT_EQ(update.outcome(), UpdateOutcome::Running);
    EXPECT_EQ(device.paramByte(FirmwareMarkerAddress), MarkerErased);

    // 64 bursts and the hand-over tick.
    EXPECT_EQ(drive(), BurstsPerImage + 1);
    EXPECT_EQ(update.outcome(), UpdateOutcome::Succeeded);
    EXPECT_EQ(device.programBytes(ImageFirstAddress, ImageSize), image);
    EXPECT_EQ(device.paramByte(FirmwareMarkerAddress), MarkerValid);
    EXPECT_TRUE(report.on(EngineTimer::Poll));
    EXPECT_EQ(report.lines, (std::vector<QString>{connectedLine(ModelNumberText),
                                                  EraseSucceededLine, UpdateSucceededLine}));
    // The device gets 65 burst ticks but only 64 progress values: the hand-over tick writes no
    // part of the image. Each step is 114688 / 64 = 1792 bytes, so the first value is 1792 and the
    // last is the full size.
    ASSERT_EQ(report.progress.size(), static_cast<std::size_t>(BurstsPerImage));
    EXPECT_EQ(report.progress.front(), ImageSize / BurstsPerImage);
    EXPECT_EQ(report.progress.back(), ImageSize);
    EXPECT_EQ(report.maximum, ImageSize);
    EXPECT_EQ(countOf(Cmd::WriteBlock), static_cast<std::size_t>(ImageSize / BlockSize));
}

// An input report of the device being written stops the update at the next block, not at the
// end of the burst in hand: nothing more is written once the report has arrived.
TEST_F(EngineTest, TheDevicesInputReportStopsTheUpdateAtTheNextBlock) {
    // A burst is 1792 / 16 = 112 blocks, so 100 falls inside the first one. An engine that looked
    // for the loss only between bursts would reach 112 and fail the exact count below.
    constexpr std::size_t BlocksBeforeTheReport = 100;
    update.lossCheck([this](const FeatureDevice& lost) {
        return &lost == &device && countOf(Cmd::WriteBlock) >= BlocksBeforeTheReport;
    });
    update.start();
    drive();
    EXPECT_EQ(update.outcome(), UpdateOutcome::Stopped);
    EXPECT_EQ(countOf(Cmd::WriteBlock), BlocksBeforeTheReport);
    EXPECT_EQ(device.paramByte(FirmwareMarkerAddress), MarkerErased);
    EXPECT_EQ(report.lines.back(), UpdateStoppedLine);
}

// The constructor itself refuses the image, so no engine exists that could start with it. The
// sizes tried are nothing, one byte short and one byte over.
TEST_F(EngineTest, OnlyAnImageOfTheWindowsSizeIsTaken) {
    for (const std::size_t size :
         {std::size_t{0}, std::size_t(ImageSize - 1), std::size_t(ImageSize + 1)}) {
        const std::vector<std::uint8_t> wrong(size);
        EXPECT_THROW(UpdateEngine(link, connection, report, monitor, {wrong, false}), VirlokError)
            << size;
    }
}

// The measuring program is ended, and its end waited for, before the update's first request;
// one that outlives the wait starts nothing.
TEST_F(EngineTest, TheMeasuringProgramIsGoneBeforeTheFirstRequest) {
    for (const bool gone : {true, false}) {
        SCOPED_TRACE(gone ? "gone" : "still there");
        // Both rounds share the device and the report. Without clearing them, the first round's
        // transfers would be counted in the second round's sentBefore.
        device.clearLog();
        report.lines.clear();
        int ends = 0;
        // Starts at 1 so that the check for 0 passes only if the callback really ran and found no
        // transfer made.
        std::size_t sentBefore = 1;
        UpdateEngine engine{link, connection, report, monitor, {image, false}, inhibitSleep, [&] {
                                ++ends;
                                sentBefore = device.transfers().size();
                                return gone;
                            }};
        engine.start();
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(sentBefore, 0u);
        if (gone) {
            EXPECT_TRUE(engine.running());
            // Ends the first round's update, so that its timers are not left on in the report the
            // second engine uses.
            engine.stop();
            continue;
        }
        EXPECT_FALSE(engine.running());
        EXPECT_EQ(engine.outcome(), UpdateOutcome::CompanionAlive);
        EXPECT_TRUE(device.transfers().empty());
        EXPECT_EQ(report.lines.back(), CompanionAliveLine);
    }
}

// Five bursts of 112 blocks make 560 block writes. The marker stays erased because the valid one
// is written only at the completion the stop has cut off.
TEST_F(EngineTest, AStopBetweenBurstsLeavesTheFirmwareMarkedNotValid) {
    update.start();
    EXPECT_EQ(drive(5), 5);
    EXPECT_EQ(update.outcome(), UpdateOutcome::Stopped);
    EXPECT_EQ(device.paramByte(FirmwareMarkerAddress), MarkerErased);
    EXPECT_EQ(countOf(Cmd::WriteBlock),
              static_cast<std::size_t>(5 * ImageSize / BurstsPerImage / BlockSize));
    EXPECT_EQ(report.lines.back(), UpdateStoppedLine);
    EXPECT_TRUE(report.on(EngineTimer::Poll));
    EXPECT_FALSE(report.on(EngineTimer::Burst));

    // Said once: a second stop, or one with no update running, adds nothing.
    const std::size_t lines = report.lines.size();
    update.stop();
    EXPECT_EQ(report.lines.size(), lines);
    EXPECT_EQ(update.outcome(), UpdateOutcome::Stopped);
}

// Runs the update once per fault and checks three things together: the outcome, the transfer that
// caused it, and that the device never had its program erased while still marked valid.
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
    // A refusal or a wrong sum comes in a transfer that worked, so the reason stays empty; a fault
    // of the transfer itself must be handed on as the reason. A single wrong sum is enough to end
    // the update.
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
        // Each case gets its own device, report, link, monitor and engine, so that faults left
        // over, timers and memory do not reach the next case.
        VirlokDevice faulty;
        RecordingReport caseReport;
        DeviceLink caseLink{host};
        caseLink.attach(faulty);
        const StatusMonitor caseMonitor{caseLink, connection, caseReport};
        UpdateEngine engine{caseLink, connection, caseReport, caseMonitor, {image, false}};
        faulty.scheduleFaultFor(c.command, c.fault, c.transfers);
        engine.start();
        // Does the work of drive() for this case's own report. If start() has already ended the
        // update, no timer is on and no tick runs.
        while (caseReport.on(EngineTimer::Burst) || caseReport.on(EngineTimer::Completion)) {
            caseReport.on(EngineTimer::Burst) ? engine.burstTick() : engine.completionTick();
        }
        EXPECT_EQ(engine.outcome(), c.outcome) << c.name;
        EXPECT_EQ(engine.failureReason(), c.reason) << c.name;
        // No erase asked for without the marker saying so first.
        const auto transfers = faulty.transfers();
        // Looks for the request being sent, not for its success: "erase never delivered" must
        // count as asked for too. Only the case whose first marker write fails may show no erase
        // at all.
        const bool erased = std::any_of(transfers.begin(), transfers.end(), [](const auto& t) {
            return t.kind == TransferKind::Set && t.command == Cmd::EraseProgram;
        });
        EXPECT_EQ(erased, c.outcome != UpdateOutcome::PrepareFailed) << c.name;
        if (erased) {
            EXPECT_EQ(faulty.paramByte(FirmwareMarkerAddress), MarkerErased) << c.name;
        }
        // The poll has to come back after a failure as well, or the window would stop following
        // the device.
        EXPECT_TRUE(caseReport.on(EngineTimer::Poll)) << c.name;
    }
}

TEST_F(EngineTest, AFailedFinalMarkerIsNoSuccess) {
    update.start();
    // Runs up to and including the hand-over tick, after which only the completion is left.
    while (report.on(EngineTimer::Burst)) {
        update.burstTick();
    }
    // Set only now, because the first marker is written with the same command; an earlier fault
    // would end the update as PrepareFailed instead.
    device.scheduleFaultFor(Cmd::WriteParam, SimFault::SetFails, 100);
    update.completionTick();
    EXPECT_EQ(update.outcome(), UpdateOutcome::CompletionFailed);
    EXPECT_EQ(update.failureReason(), Unanswered);
    EXPECT_EQ(report.lines.back(), UpdateStoppedLine);

    // The reason belongs to the update it ended.
    device.clearFaults();
    // Starts the same engine again, so a reason kept from the failed run would show up beside the
    // success.
    update.start();
    drive();
    EXPECT_EQ(update.outcome(), UpdateOutcome::Succeeded);
    EXPECT_EQ(update.failureReason(), NoFailure);
}

TEST_F(EngineTest, TheDeviceGoingAwayStopsTheUpdate) {
    update.start();
    update.burstTick();
    // The device goes between two ticks, so the next burst tick finds the link empty. That counts
    // as a stop, not as a failed block.
    link.detach();
    update.burstTick();
    EXPECT_EQ(update.outcome(), UpdateOutcome::Stopped);
    EXPECT_FALSE(report.on(EngineTimer::Burst));
}

TEST_F(EngineTest, ThePollGivesItsValuesAsReadAndNothingOfAFailedRead) {
    device.setBatteryRaw(3000);
    monitor.tick();
    const PollReading& read = monitor.lastReading();
    // Asserted, not just expected, because the lines below dereference these values.
    ASSERT_TRUE(read.marker && read.battery && read.serial && read.version);
    EXPECT_EQ(*read.marker, MarkerValid);
    EXPECT_EQ(read.battery->shownMillivolts, 3277u);
    EXPECT_TRUE(read.battery->low);
    EXPECT_EQ(QString::fromLatin1(*read.serial), report.serial);
    EXPECT_EQ(read.status, report.status);
    EXPECT_TRUE(report.updateEnabled);
    EXPECT_EQ(read.unanswered, NoFailure);

    // With the reads failing, the monitor must drop the four values of the tick before instead of
    // showing them as current, and name the failed transfer.
    device.scheduleFault(SimFault::GetFails, 100);
    monitor.tick();
    const PollReading& failed = monitor.lastReading();
    EXPECT_FALSE(failed.marker || failed.battery || failed.serial || failed.version);
    EXPECT_EQ(failed.unanswered, Unanswered);
}

}  // namespace
}  // namespace virlok::test
