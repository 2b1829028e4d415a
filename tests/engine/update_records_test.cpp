// Every end and refusal of the engine on record, as one writer keeps them for both faces: the
// faces' own tests check only the records that they alone write and how they show them.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "engine/update_history.h"
#include "support/engine_fixture.h"
#include "support/outcome_print.h"

namespace virlok::test {
namespace {

// Drives a fresh engine on the simulated device through a table of endings, then reads the history
// database back and compares the single record found there with the row. A row supplies the
// trouble to arrange, the companion's answer or the image's refusal, and what the record must then
// say. The order matters: the engine is built, given the history, the trouble is arranged, and
// only then does the update run. Expected block counts are classes, not numbers, so a row doesn't
// depend on the size of a burst.
struct RecordCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // ASCII letters, digits and underscores.
    const char* name;
    // Called after the engine is built and before it runs. Whatever it leaves in the report's
    // hooks is called during the run, so references captured there must outlive the call: the
    // fixture's device does, a local would not.
    std::function<void(VirlokDevice& device, RecordingSession& report)> arrange;
    UpdateOutcome outcome;
    // Nothing was sent: the record is written whole, with no blocks.
    bool refused;
    // How the reason begins; none where the failed transfer names it, or nothing failed.
    const char* reason;
    // Blocks the device confirmed: all, none, or some but not all.
    enum class Blocks { All, None, Some } blocks;
    // The measuring program's end, and the image layer's refusal.
    CompanionOutcome companion = {};
    // Rows are filled by position, so one that sets this must first give the companion, if only as
    // {}.
    std::optional<ImageRefusal> imageRefusal = std::nullopt;
};

// GoogleTest finds this through the type's namespace, so it has to stay beside the struct; without
// it a failing row would be shown as raw bytes.
void PrintTo(const RecordCase& c, std::ostream* out) {
    *out << c.name;
}

class RecordRule : public EngineFixture, public ::testing::WithParamInterface<RecordCase> {
protected:
    QTemporaryDir scratch;
    // Declared after the directory because its path is needed here, and members are destroyed in
    // reverse, so this hold on the database is dropped before the directory is removed.
    std::shared_ptr<UpdateHistory> history = std::make_shared<UpdateHistory>(
        std::filesystem::path(scratch.path().toStdString()) / "history.sqlite");
};

TEST_P(RecordRule, EveryEndAndRefusalIsOneRecordAsItWas) {
    const RecordCase& c = GetParam();
    // Built here and not taken from the fixture, since the image's refusal and the companion's
    // answer are handed over at construction and differ by row.
    UpdateEngine engine{
        link,         connection,
        report,       report,
        monitor,      {.bytes = image, .placeholder = false, .refusal = c.imageRefusal},
        inhibitSleep, [&c] { return c.companion; }};
    engine.keepRecords(history, "window");
    c.arrange(device, report);
    EXPECT_EQ(engine.run(), c.outcome);

    const std::vector<UpdateRecord> written = history->read({});
    // Stops the test on a mismatch, because front() on an empty vector is undefined. The directory
    // is new for each test, so one record means this run wrote one.
    ASSERT_EQ(written.size(), 1u);
    const UpdateRecord& record = written.front();
    EXPECT_EQ(engine.recordId(), record.id);
    EXPECT_TRUE(record.ended);
    EXPECT_EQ(record.outcome, outcomeWord(c.outcome));
    EXPECT_EQ(record.refused, c.refused);
    EXPECT_EQ(record.face, "window");
    // A null reason leaves the record's reason unchecked; it doesn't demand that there be none.
    if (c.reason != nullptr) {
        EXPECT_TRUE(record.reason && record.reason->starts_with(c.reason))
            << record.reason.value_or("(none)");
    }
    constexpr auto all = static_cast<std::int64_t>(ImageSize / BlockSize);
    // There is no default branch, so a new enumerator needs its own case here or its rows would
    // pass with the count unchecked.
    switch (c.blocks) {
        case RecordCase::Blocks::All:
            EXPECT_EQ(record.blocksConfirmed, all);
            break;
        case RecordCase::Blocks::None:
            EXPECT_EQ(record.blocksConfirmed, 0);
            break;
        case RecordCase::Blocks::Some:
            EXPECT_GT(record.blocksConfirmed, 0);
            EXPECT_LT(record.blocksConfirmed, all);
            break;
    }
}

using Blocks = RecordCase::Blocks;

INSTANTIATE_TEST_SUITE_P(
    Engine, RecordRule,
    ::testing::Values(
        RecordCase{"Succeeded", [](VirlokDevice&, RecordingSession&) {}, UpdateOutcome::Succeeded,
                   false, nullptr, Blocks::All},
        RecordCase{"EraseRefused",
                   [](VirlokDevice& device, RecordingSession&) {
                       // The device turns down the erase after it was asked, so this is a failed
                       // update and not a refusal: refused stays false though no block was
                       // confirmed.
                       device.scheduleFaultFor(Cmd::EraseProgram, SimFault::EraseRefused);
                   },
                   UpdateOutcome::EraseFailed, false, nullptr, Blocks::None},
        RecordCase{"SumMismatch",
                   [](VirlokDevice& device, RecordingSession&) {
                       device.scheduleFaultFor(Cmd::WriteBlock, SimFault::WrongSum);
                   },
                   UpdateOutcome::BlockFailed, false, "контрольная сумма блока не совпала",
                   Blocks::None},
        RecordCase{"BlockUnanswered",
                   [](VirlokDevice& device, RecordingSession& report) {
                       // The fault waits for a later hand-over so that some blocks are confirmed
                       // first. The first burst lies between hand-overs 1 and 2, so at hand-over 3
                       // two bursts are done; a fault set at once would leave none.
                       report.betweenBursts = [&device](int handOver) {
                           if (handOver == 3) {
                               device.scheduleFaultFor(Cmd::WriteBlock, SimFault::GetFails, 100);
                           }
                       };
                   },
                   UpdateOutcome::BlockFailed, false, nullptr, Blocks::Some},
        RecordCase{"StoppedHalfWay",
                   [](VirlokDevice&, RecordingSession& report) { report.stopAfter = 6; },
                   UpdateOutcome::Stopped, false, nullptr, Blocks::Some},
        RecordCase{
            "BatteryDeclined",
            [](VirlokDevice&, RecordingSession& report) { report.goOnDespiteLowBattery = false; },
            UpdateOutcome::BatteryRefused, true, "батарея разряжена или не прочитана",
            Blocks::None},
        RecordCase{"CompanionStays", [](VirlokDevice&, RecordingSession&) {},
                   UpdateOutcome::CompanionAlive, true,
                   "Обновление не начато: программа Lumetra.exe не завершилась", Blocks::None,
                   CompanionOutcome{.ended = false, .others = {}}},
        RecordCase{"ImageRefused",
                   [](VirlokDevice&, RecordingSession&) {},
                   UpdateOutcome::UntrustedKey,
                   true,
                   "ключ подписи не из доверенных",
                   Blocks::None,
                   {},
                   ImageRefusal{UpdateOutcome::UntrustedKey, "ключ подписи не из доверенных"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace virlok::test
