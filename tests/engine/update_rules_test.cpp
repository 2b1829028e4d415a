// The rules that keep a device safe, which the window and the command line share, each as one
// table driven through the engine on the simulated device: an input report of the device being
// written, the final marker, the battery, the image, and a second device. The faces' own tests
// check only how each shows what the engine decided.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <ostream>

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

// The rules' common ground: the firmware marked valid only after a whole image, and marked not
// valid before anything of it was touched whenever an update ends short of that.
void expectMarkedNotValid(const VirlokDevice& device, const RecordingSession& report) {
    EXPECT_EQ(device.paramByte(FirmwareMarkerAddress), MarkerErased);
    EXPECT_EQ(report.lines.back(), UpdateStoppedLine);
    EXPECT_TRUE(report.pollOn);
}

// --- An input report of the device being written: it is going, and nothing more is sent. ---

struct InputReportCase {
    const char* name;
    // Whether the report has arrived, asked before the start, every block and the final marker.
    std::function<bool(const VirlokDevice& device)> arrived;
    UpdateOutcome outcome;
    // Blocks that reached the device; none erased when nothing was sent at all.
    std::size_t blocks;
    bool sentAnything;
};

void PrintTo(const InputReportCase& c, std::ostream* out) {
    *out << c.name;
}

class InputReportRule : public EngineFixture,
                        public ::testing::WithParamInterface<InputReportCase> {};

TEST_P(InputReportRule, NothingMoreReachesTheDeviceOnceItsReportHasArrived) {
    const InputReportCase& c = GetParam();
    update.lossCheck(
        [&](const FeatureDevice& lost) { return &lost == &device && c.arrived(device); });
    EXPECT_EQ(update.run(), c.outcome);
    EXPECT_EQ(blocksWritten(), c.blocks);
    if (!c.sentAnything) {
        // Come between the click and the start, or while a question was open.
        EXPECT_TRUE(device.transfers().empty());
        EXPECT_TRUE(report.endings.empty());
        return;
    }
    expectMarkedNotValid(device, report);
    EXPECT_EQ(report.endings, std::vector<UpdateOutcome>{c.outcome});
}

INSTANTIATE_TEST_SUITE_P(
    Engine, InputReportRule,
    ::testing::Values(
        InputReportCase{"BeforeTheStart", [](const VirlokDevice&) { return true; },
                        UpdateOutcome::PrepareFailed, 0, false},
        InputReportCase{"RightAfterTheErase",
                        [](const VirlokDevice& d) { return countOf(d, Cmd::EraseProgram) > 0; },
                        UpdateOutcome::DeviceLost, 0, true},
        // In the middle of a burst: the next block is not sent, not the end of the burst.
        InputReportCase{"HalfWayThroughABurst",
                        [](const VirlokDevice& d) { return countOf(d, Cmd::WriteBlock) >= 100; },
                        UpdateOutcome::DeviceLost, 100, true},
        // Every block written: the final marker is not, and the firmware stays not valid.
        InputReportCase{"BeforeTheFinalMarker",
                        [](const VirlokDevice& d) {
                            return countOf(d, Cmd::WriteBlock) >= ImageSize / BlockSize;
                        },
                        UpdateOutcome::DeviceLost, ImageSize / BlockSize, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The final marker: only its confirmed write is a success. ---

struct FinalMarkerCase {
    const char* name;
    SimFault fault;
    // The marker the device holds: a write whose answer was lost may have gone through, which
    // the program cannot tell, so it says no more than that the update was stopped.
    std::uint8_t marker;
};

void PrintTo(const FinalMarkerCase& c, std::ostream* out) {
    *out << c.name;
}

class FinalMarkerRule : public EngineFixture,
                        public ::testing::WithParamInterface<FinalMarkerCase> {};

TEST_P(FinalMarkerRule, AFailedFinalMarkerIsNoSuccess) {
    report.betweenBursts = [this](int handOver) {
        if (handOver == BurstsPerImage + 1) {
            device.scheduleFaultFor(Cmd::WriteParam, GetParam().fault, 100);
        }
    };
    EXPECT_EQ(update.run(), UpdateOutcome::CompletionFailed);
    EXPECT_EQ(update.failureReason(), Unanswered);
    EXPECT_EQ(blocksWritten(), ImageBlocks);
    EXPECT_EQ(device.paramByte(FirmwareMarkerAddress), GetParam().marker);
    EXPECT_EQ(report.lines.back(), UpdateStoppedLine);
    EXPECT_TRUE(report.pollOn);
    EXPECT_EQ(report.endings, std::vector<UpdateOutcome>{UpdateOutcome::CompletionFailed});

    // The reason belongs to the update it ended.
    report.betweenBursts = nullptr;
    device.clearFaults();
    EXPECT_EQ(update.run(), UpdateOutcome::Succeeded);
    EXPECT_EQ(update.failureReason(), NoFailure);
    EXPECT_EQ(device.paramByte(FirmwareMarkerAddress), MarkerValid);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, FinalMarkerRule,
    ::testing::Values(FinalMarkerCase{"NeverDelivered", SimFault::SetFails, MarkerErased},
                      FinalMarkerCase{"Unanswered", SimFault::GetFails, MarkerValid}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The battery, as the poll last read it: a low or unread one is asked about first. ---

// What happens while the question is open: the device stays, is unplugged or is swapped.
enum class Meanwhile { Nothing, Unplugged, Swapped };

struct BatteryCase {
    const char* name;
    // The raw value the device reports; none when its read fails.
    std::optional<std::uint16_t> raw;
    bool asked;
    bool goOn;
    Meanwhile meanwhile;
    UpdateOutcome outcome;
};

void PrintTo(const BatteryCase& c, std::ostream* out) {
    *out << c.name;
}

class BatteryRule : public EngineFixture, public ::testing::WithParamInterface<BatteryCase> {};

TEST_P(BatteryRule, ALowOrUnreadBatteryStartsNothingUnlessTheUserSaysSo) {
    const BatteryCase& c = GetParam();
    if (c.raw) {
        device.setBatteryRaw(*c.raw);
    } else {
        device.scheduleFaultFor(Cmd::ReadBattery, SimFault::GetFails, 100);
    }
    monitor.tick();
    device.clearFaults();
    device.clearLog();
    report.goOnDespiteLowBattery = c.goOn;
    VirlokDevice other;
    if (c.meanwhile == Meanwhile::Unplugged) {
        report.afterQuestion = [this] { link.detach(); };
    } else if (c.meanwhile == Meanwhile::Swapped) {
        report.afterQuestion = [&] { link.attach(other, "other"); };
    }
    EXPECT_EQ(update.run(), c.outcome);
    EXPECT_EQ(report.batteryQuestions.size(), c.asked ? 1u : 0u);
    EXPECT_TRUE(other.transfers().empty());
    if (c.outcome == UpdateOutcome::Succeeded) {
        EXPECT_EQ(device.paramByte(FirmwareMarkerAddress), MarkerValid);
        return;
    }
    // Refused before anything was sent.
    EXPECT_TRUE(device.transfers().empty());
    EXPECT_TRUE(report.endings.empty());
}

// 3295 reads as 3599 mV, just below the 3600 an update needs, 3296 as 3600; 3000 as 3277.
INSTANTIATE_TEST_SUITE_P(
    Engine, BatteryRule,
    ::testing::Values(
        BatteryCase{"EnoughAsksNothing", 3296, false, false, Meanwhile::Nothing,
                    UpdateOutcome::Succeeded},
        BatteryCase{"JustBelowTheLeastAndDeclined", 3295, true, false, Meanwhile::Nothing,
                    UpdateOutcome::BatteryRefused},
        BatteryCase{"LowAndConfirmed", 3000, true, true, Meanwhile::Nothing,
                    UpdateOutcome::Succeeded},
        BatteryCase{"NoneAndDeclined", 0, true, false, Meanwhile::Nothing,
                    UpdateOutcome::BatteryRefused},
        BatteryCase{"UnreadAndDeclined", std::nullopt, true, false, Meanwhile::Nothing,
                    UpdateOutcome::BatteryRefused},
        BatteryCase{"UnreadAndConfirmed", std::nullopt, true, true, Meanwhile::Nothing,
                    UpdateOutcome::Succeeded},
        // The answer counts only for the device it was about, as the devices are listed again.
        BatteryCase{"ConfirmedForADeviceUnpluggedMeanwhile", 3000, true, true, Meanwhile::Unplugged,
                    UpdateOutcome::BatteryRefused},
        BatteryCase{"ConfirmedForADeviceSwappedMeanwhile", 3000, true, true, Meanwhile::Swapped,
                    UpdateOutcome::BatteryRefused}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The image: only one of the window's size, never the placeholder to a real device, never
// one the image layer refused. ---

struct ImageCase {
    const char* name;
    bool placeholder;
    bool simulatedDevice;
    std::optional<ImageRefusal> refusal;
    UpdateOutcome outcome;
};

void PrintTo(const ImageCase& c, std::ostream* out) {
    *out << c.name;
}

class ImageRule : public EngineFixture, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageRule, ARefusedImageSendsNothing) {
    const ImageCase& c = GetParam();
    link.attach(device, "sim:1", c.simulatedDevice);
    UpdateEngine engine{
        link,         connection,
        report,       report,
        monitor,      {.bytes = image, .placeholder = c.placeholder, .refusal = c.refusal},
        inhibitSleep, noCompanion};
    const std::optional<ImageRefusal> early = engine.imageRefusal();
    EXPECT_EQ(engine.run(), c.outcome);
    if (c.outcome == UpdateOutcome::Succeeded) {
        EXPECT_FALSE(early);
        EXPECT_EQ(device.programBytes(ImageFirstAddress, ImageSize), image);
        return;
    }
    // Asked before the start, a face hears the same refusal the start gives.
    ASSERT_TRUE(early);
    EXPECT_EQ(early->outcome, c.outcome);
    EXPECT_EQ(report.lines.back(), QString::fromStdString(early->reason));
    EXPECT_TRUE(device.transfers().empty());
}

INSTANTIATE_TEST_SUITE_P(Engine, ImageRule,
                         ::testing::Values(ImageCase{"PlaceholderToARealDevice", true, false,
                                                     std::nullopt, UpdateOutcome::ImageRefused},
                                           ImageCase{"PlaceholderToASimulatedDevice", true, true,
                                                     std::nullopt, UpdateOutcome::Succeeded},
                                           ImageCase{"RefusedByTheImageLayer", false, true,
                                                     ImageRefusal{UpdateOutcome::BadSignature,
                                                                  "подпись образа не совпала"},
                                                     UpdateOutcome::BadSignature},
                                           ImageCase{"RealImageToARealDevice", false, false,
                                                     std::nullopt, UpdateOutcome::Succeeded}),
                         [](const auto& info) { return std::string(info.param.name); });

class ImageSizeRule : public EngineFixture, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ImageSizeRule, OnlyAnImageOfTheWindowsSizeIsTaken) {
    const std::vector<std::uint8_t> wrong(GetParam());
    EXPECT_THROW(UpdateEngine(link, connection, report, report, monitor, {wrong, false}),
                 VirlokError);
}

INSTANTIATE_TEST_SUITE_P(Engine, ImageSizeRule,
                         ::testing::Values(std::size_t{0}, std::size_t{ImageSize - 1},
                                           std::size_t{ImageSize + 1}));

// --- A second device: the update writes only to the device it erased. ---

struct SecondDeviceCase {
    const char* name;
    // Done between the second and the third hand-over of the devices' reports, that is after
    // the first burst.
    std::function<void(DeviceLink& link, VirlokDevice& device, VirlokDevice& other)> event;
    UpdateOutcome outcome;
};

void PrintTo(const SecondDeviceCase& c, std::ostream* out) {
    *out << c.name;
}

class SecondDeviceRule : public EngineFixture,
                         public ::testing::WithParamInterface<SecondDeviceCase> {};

TEST_P(SecondDeviceRule, OnlyTheErasedDeviceIsWritten) {
    VirlokDevice other;
    report.betweenBursts = [&](int handOver) {
        if (handOver == 2) {
            GetParam().event(link, device, other);
        }
    };
    // Another device's input report is no reason to stop: only the erased one's is asked about.
    update.lossCheck([&](const FeatureDevice& lost) { return &lost == &other; });
    EXPECT_EQ(update.run(), GetParam().outcome);
    EXPECT_TRUE(other.transfers().empty());
    if (GetParam().outcome == UpdateOutcome::Succeeded) {
        EXPECT_EQ(device.programBytes(ImageFirstAddress, ImageSize), image);
        EXPECT_EQ(device.paramByte(FirmwareMarkerAddress), MarkerValid);
        return;
    }
    EXPECT_EQ(blocksWritten(), BlocksPerBurst);
    expectMarkedNotValid(device, report);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, SecondDeviceRule,
    ::testing::Values(
        SecondDeviceCase{"TakesTheErasedOnesPlace",
                         [](DeviceLink& link, VirlokDevice&, VirlokDevice& other) {
                             link.attach(other, "other");
                         },
                         UpdateOutcome::DeviceLost},
        // The same device object under another key: plugged in again, so not the one erased.
        SecondDeviceCase{"TheErasedOnePluggedInAgain",
                         [](DeviceLink& link, VirlokDevice& device, VirlokDevice&) {
                             link.attach(device, "replugged");
                         },
                         UpdateOutcome::DeviceLost},
        SecondDeviceCase{"TheErasedOneUnplugged",
                         [](DeviceLink& link, VirlokDevice&, VirlokDevice&) { link.detach(); },
                         UpdateOutcome::DeviceLost},
        SecondDeviceCase{"AnotherOneSendsAReport", [](DeviceLink&, VirlokDevice&, VirlokDevice&) {},
                         UpdateOutcome::Succeeded}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace virlok::test
