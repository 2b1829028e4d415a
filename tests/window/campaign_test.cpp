// The fault campaign: seeded full updates against the simulated Вирлок-18 with faults, unplugs,
// input reports, other devices (a second Вирлок-18, keyboards) coming and going and slow message
// boxes mixed in at random, each checked against what an update promises however it ends.
//   VIRLOK_CAMPAIGN_RUNS=N   seeds 1..N (300 unless given)
//   VIRLOK_CAMPAIGN_SEED=S   seed S alone, with its plan printed

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/session_thread.h"
#include "image/firmware_image.h"
#include "platform/message_box.h"
#include "protocol/commands.h"
#include "sim/hid_backend_sim.h"
#include "sim/plain_hid.h"
#include "sim/virlok_device.h"
#include "support/campaign_plan.h"
#include "support/device_lines.h"
#include "support/event_loop.h"
#include "support/tapped_hid.h"
#include "support/virlok_fixture.h"
#include "ui/tmform.h"

namespace virlok::test {
namespace {

const QString EchoBox = QStringLiteral("Ошибка записи");
const QString SumBox = QStringLiteral("Сбой записи 1 ");

constexpr int DefaultRuns = 300;
constexpr int AttemptLimitMs = EventLimitMs;
constexpr int LongestBoxMs = 25;
constexpr int SettleMs = 20;
constexpr std::uint16_t KeyboardVendor = 0x046D;
constexpr std::uint16_t KeyboardProduct = 0xC31C;
constexpr std::uint16_t MouseProduct = 0xC077;

// Runs `look` on the window's session thread, after everything asked of it before, and shows
// what the session sent the window until then. The window's loop runs meanwhile, so that a
// question the session waits for is answered. Nothing when the session did not answer in time.
template <class Look>
auto onSession(TMForm& form, Look look)
    -> std::optional<decltype(look(std::declval<SessionSide&>()))> {
    using Result = decltype(look(std::declval<SessionSide&>()));
    // Shared, so that a look that comes too late writes into something still there.
    struct Answer {
        std::atomic<bool> done{false};
        std::optional<Result> result;
    };
    const auto answer = std::make_shared<Answer>();
    form.session().visit([answer, look](SessionSide& side) {
        answer->result.emplace(look(side));
        answer->done.store(true);
    });
    if (!runUntil([&] { return answer->done.load(); }, AttemptLimitMs)) {
        return std::nullopt;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return answer->result;
}

// Asks the session again and again, its timers running in between, until `holds` does.
template <class Holds>
bool sessionUntil(TMForm& form, Holds holds, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const std::optional<bool> held = onSession(form, holds);
        if (!held.has_value()) {
            return false;
        }
        if (*held) {
            return true;
        }
        if (clock.elapsed() > limitMs) {
            return false;
        }
        runFor(1);
    }
}

// The update has ended, however it ended: nothing of it is left to tick.
bool updateOver(SessionSide& side) {
    return !side.session.updating();
}

// Lets what the session still does after an update (the tracking takes up what arrived
// meanwhile, from scans queued behind one another) run, and shows it.
void settleSession(TMForm& form) {
    runFor(SettleMs);
    for (int round = 0; round < 5; ++round) {
        onSession(form, [](SessionSide&) { return true; });
    }
}

struct Violation {
    std::string what;
    // Which click, and the message list at the time.
    std::string detail;
};

enum class Ending : std::uint8_t {
    Succeeded,
    EraseFailed,
    DeviceUnplugged,
    SumMismatch,
    EchoMismatch,
    OtherStop,
    NotStarted,
    TimedOut,
};

const char* endingName(Ending ending) {
    switch (ending) {
        case Ending::Succeeded:
            return "succeeded";
        case Ending::EraseFailed:
            return "erase failed";
        case Ending::DeviceUnplugged:
            return "stopped: device unplugged";
        case Ending::SumMismatch:
            return "stopped: sum mismatch";
        case Ending::EchoMismatch:
            return "stopped: echo mismatch x4";
        case Ending::OtherStop:
            return "stopped: failed exchange or device dropped";
        case Ending::NotStarted:
            return "not started (no device at the click)";
        case Ending::TimedOut:
            return "timed out";
    }
    return "?";
}

struct Tally {
    int runs = 0;
    int clicks = 0;
    std::map<std::string, int> endings;
    std::map<std::string, int> faults;
    std::map<std::string, int> events;

    void print(double seconds) const {
        std::printf("campaign: %d runs, %d clicks in %.1f s\n", runs, clicks, seconds);
        for (const auto& [name, count] : endings) {
            std::printf("  ending   %-45s %d\n", name.c_str(), count);
        }
        for (const auto& [name, count] : faults) {
            std::printf("  fault    %-45s %d\n", name.c_str(), count);
        }
        for (const auto& [name, count] : events) {
            std::printf("  event    %-45s %d\n", name.c_str(), count);
        }
    }
};

// One seed: a fresh bus, device and window, a poll tick, a click (and maybe a second one),
// and the checks after each.
class CampaignRun {
public:
    CampaignRun(const Plan& plan, Tally& tally)
        : plan_(plan), tally_(tally), boxDice_(plan.boxSeed) {
        keyboardSlot_ = bus_.plug(std::make_shared<PlainHid>(KeyboardVendor, KeyboardProduct));
        second_ = std::make_shared<VirlokDevice>();
        if (plan.secondAtStart) {
            secondSlot_ = bus_.plug(second_);
        }
        device_ = std::make_shared<VirlokDevice>();
        const std::vector<std::uint8_t> content = oldContent(plan);
        device_->loadProgram(ImageFirstAddress, content);
        device_->setParamByte(FirmwareMarkerAddress, plan.oldProgram == OldProgram::Interrupted
                                                         ? MarkerErased
                                                         : MarkerValid);
        if (plan.trailerUnwritten) {
            device_->setParamByte(TrailerAddress, 0xFF);
            device_->setParamByte(TrailerAddress + 1, 0xFF);
        }
        deviceSlot_ = bus_.plug(std::make_shared<TappedHid>(
            device_, [this](std::uint64_t transfers) { afterTransfer(transfers); }));
        initialProgram_ = content;
        initialMarker_ = device_->paramByte(FirmwareMarkerAddress);
        previousPresenter_ =
            setMessageBoxPresenter([this](const BoxRequest& box) { presentBox(box); });
        // A battery read that a fault cut off is asked about; the user goes on, so that the
        // update meets the faults to come.
        previousQuestionPresenter_ = setQuestionPresenter([](const BoxRequest&) { return true; });
    }

    ~CampaignRun() {
        form_.reset();
        setMessageBoxPresenter(std::move(previousPresenter_));
        setQuestionPresenter(std::move(previousQuestionPresenter_));
    }

    CampaignRun(const CampaignRun&) = delete;
    CampaignRun& operator=(const CampaignRun&) = delete;

    // What went against the promises; empty when nothing did.
    std::vector<Violation> run() {
        ++tally_.runs;
        form_ = std::make_unique<TMForm>(bus_.makeBackend());
        if (!sessionUntil(
                *form_,
                [](SessionSide& side) { return side.session.link().ActiveDevice != nullptr; },
                AttemptLimitMs)) {
            violation("the device was not taken into use at start");
            return violations_;
        }
        pollTick();
        if (!form_->B1->isEnabled()) {
            violation("the poll tick before any fault did not offer the update");
            return violations_;
        }
        const Ending first = click(true);
        // Only while the device is still the one in use: once an update has ended, a second
        // Вирлок-18 that arrived meanwhile may rightly have become it.
        if (plan_.clickAgain && first != Ending::Succeeded && first != Ending::TimedOut &&
            bus_.isPlugged(deviceSlot_) && deviceInUse()) {
            pollTick();
            if (form_->B1->isEnabled()) {
                click(false);
            }
        }
        countFaults();
        return violations_;
    }

private:
    bool deviceInUse() {
        const std::string slotPath = "sim:" + std::to_string(deviceSlot_);
        return onSession(*form_,
                         [slotPath](SessionSide& side) {
                             const auto* active =
                                 dynamic_cast<const HidDevice*>(side.session.link().ActiveDevice);
                             return active != nullptr && active->info().path == slotPath;
                         })
            .value_or(false);
    }

    // As a user sees the device before clicking. The poll's own ticks are held from this one to
    // the click: one in between would take faults meant for the update and move the events
    // aimed at points of its traffic, and a seed would no longer replay what it did.
    void pollTick() {
        onSession(*form_, [](SessionSide& side) {
            side.poll.setEnabled(false);
            side.session.pollTick();
            return true;
        });
    }

    void injectFaults() {
        device_->setFaultMix(plan_.mix);
        for (const AimedFault& aimed : plan_.aimed) {
            device_->scheduleFaultFor(aimed.command, aimed.fault, aimed.transfers);
        }
    }

    // The click as B1's handler makes it, on the session's thread along with the faults' arming,
    // the poll back on as the user had it: the update starts before any tick of the poll.
    Ending click(bool armFaults) {
        ++tally_.clicks;
        ++clicks_;
        boxes_.clear();
        onSession(*form_, [this, armFaults](SessionSide& side) {
            if (armFaults) {
                injectFaults();
            }
            transfersAtClick_ = transfers_.load();
            armed_ = true;
            side.poll.setEnabled(true);
            side.session.startUpdate(side.session.stamp());
            return true;
        });
        const bool ended = sessionUntil(
            *form_,
            [this](SessionSide& side) {
                if (!updateOver(side)) {
                    return false;
                }
                transfersAtEnd_ = transfers_.load();
                return true;
            },
            AttemptLimitMs);
        settleSession(*form_);
        armed_ = false;
        const Ending ending = ended ? classify() : Ending::TimedOut;
        ++tally_.endings[endingName(ending)];
        check(ending);
        return ending;
    }

    Ending classify() const {
        const QStringList lines = form_->LB->lines();
        if (lines.contains(Succeeded)) {
            return Ending::Succeeded;
        }
        if (lines.contains(EraseFailed)) {
            return Ending::EraseFailed;
        }
        if (!lines.contains(Stopped) && !lines.contains(Disconnected)) {
            return Ending::NotStarted;
        }
        if (!bus_.isPlugged(deviceSlot_)) {
            return Ending::DeviceUnplugged;
        }
        if (boxes_.contains(SumBox)) {
            return Ending::SumMismatch;
        }
        if (boxes_.contains(EchoBox)) {
            return Ending::EchoMismatch;
        }
        return Ending::OtherStop;
    }

    void check(Ending ending) {
        const QStringList lines = form_->LB->lines();
        const auto image = FirmwareImage();
        const std::vector<std::uint8_t> program =
            device_->programBytes(ImageFirstAddress, ImageSize);
        const bool programIsImage = std::equal(image.begin(), image.end(), program.begin());
        const std::uint8_t marker = device_->paramByte(FirmwareMarkerAddress);

        if (ending == Ending::TimedOut) {
            violation("the update neither ended nor stopped within the time limit");
        }
        if (lines.count(Succeeded) > 1 || lines.count(Stopped) > 1) {
            violation("an ending was announced more than once");
        }
        if (lines.contains(Succeeded) && lines.contains(Stopped)) {
            violation("announced both as succeeded and as stopped");
        }
        if (ending == Ending::Succeeded && !(marker == MarkerValid && programIsImage)) {
            violation("announced success, but the device holds " +
                      std::string(programIsImage ? "the image" : "another program") +
                      " with marker " + std::to_string(marker));
        }
        const bool untouchedValid = initialMarker_ == MarkerValid && program == initialProgram_;
        if (marker == MarkerValid && !programIsImage && !untouchedValid) {
            violation("the device is marked valid over a program that is not the image");
        }
        if (ending == Ending::NotStarted && transfersAtEnd_ != transfersAtClick_) {
            violation("the update talked to the device and ended without a word");
        }
        if (!onSession(*form_, [](SessionSide& side) {
                 return side.poll.enabled();
             }).value_or(false)) {
            violation("the poll is off after the update ended");
        }
        for (const QString& box : boxes_) {
            if (box != EchoBox && box != SumBox) {
                violation("unexpected box: " + box.toStdString());
            }
        }
        for (const SimTransfer& transfer : device_->transfers()) {
            if (transfer.fault == SimFault::WrongLength) {
                violation("a transfer of other than 25 bytes");
                break;
            }
        }
        for (const auto& [name, checked] : {std::pair{"the device", device_.get()},
                                            std::pair{"the second Вирлок-18", second_.get()}}) {
            if (!markedValidOnlyAfterEveryBlock(*checked)) {
                violation(std::string(name) +
                          " was marked valid without every block of an update that erased it");
            }
        }
    }

    // Marker 1 may follow only an erase and, after it, every block of the image.
    static bool markedValidOnlyAfterEveryBlock(const VirlokDevice& device) {
        constexpr std::size_t Blocks = ImageSize / BlockSize;
        bool erased = false;
        std::set<std::uint32_t> blocks;
        for (const Report& request : device.requests()) {
            const std::uint8_t command = request[CommandByte];
            if (command == Cmd::EraseProgram) {
                erased = true;
                blocks.clear();
            } else if (command == Cmd::WriteBlock) {
                blocks.insert(std::uint32_t{request[Arg1]} << 16 |
                              std::uint32_t{request[Arg2]} << 8 | request[Arg3]);
            } else if (command == Cmd::WriteParam && request[Arg2] == 0 &&
                       request[Arg3] == FirmwareMarkerAddress && request[Data(0)] == MarkerValid &&
                       !(erased && blocks.size() == Blocks)) {
                return false;
            }
        }
        return true;
    }

    void violation(const std::string& what) {
        violations_.push_back({what, "click " + std::to_string(clicks_.load()) + ", lines [" +
                                         form_->LB->lines().join(" | ").toStdString() + "]"});
    }

    // On the session's thread, inside a transfer.
    void afterTransfer(std::uint64_t transfers) {
        transfers_ = transfers;
        if (!armed_) {
            return;
        }
        const std::uint64_t sinceClick = transfers - transfersAtClick_.load();
        for (const TimedEvent& timed : plan_.events) {
            if (timed.afterTransfers == sinceClick && clicks_ == 1) {
                fire(timed.event);
            }
        }
    }

    void fire(Event event) {
        ++tally_.events[nameOf(event)];
        switch (event) {
            case Event::UnplugDevice:
                device_->unplugAfter(0);
                break;
            case Event::UnplugOther:
                bus_.unplug(keyboardSlot_);
                break;
            case Event::PlugOther:
                bus_.plug(std::make_shared<PlainHid>(KeyboardVendor, MouseProduct));
                break;
            case Event::InputReport:
                device_->sendInputReport({0x02, 0x01, 0x00});
                break;
            case Event::ReportLengthChange:
                device_->setFeatureReportLength(64);
                break;
            case Event::PlugSecond:
                if (secondSlot_ == 0) {
                    secondSlot_ = bus_.plug(second_);
                }
                break;
            case Event::UnplugSecond:
                if (secondSlot_ != 0) {
                    bus_.unplug(std::exchange(secondSlot_, 0));
                }
                break;
            case Event::ReplugSecond:
                if (secondSlot_ != 0) {
                    bus_.unplug(secondSlot_);
                }
                secondSlot_ = bus_.plug(second_);
                break;
            case Event::InputReportFromSecond:
                if (secondSlot_ != 0) {
                    bus_.sendInputReport(secondSlot_, {0x02, 0x01, 0x00});
                }
                break;
            case Event::ReplugKeyboard:
                if (bus_.isPlugged(keyboardSlot_)) {
                    bus_.unplug(keyboardSlot_);
                }
                keyboardSlot_ =
                    bus_.plug(std::make_shared<PlainHid>(KeyboardVendor, KeyboardProduct));
                break;
        }
    }

    // The user reads the box for a moment. The session does not wait for it: the update, the
    // poll and the device events go on, and the window shows them once the box is closed.
    void presentBox(const BoxRequest& box) {
        boxes_.push_back(box.text);
        runFor(static_cast<int>(boxDice_.below(LongestBoxMs + 1)));
    }

    void countFaults() {
        for (const SimTransfer& transfer : device_->transfers()) {
            if (transfer.fault != SimFault::None) {
                ++tally_.faults[nameOf(transfer.fault)];
            }
        }
    }

    const Plan& plan_;
    Tally& tally_;
    Dice boxDice_;
    SimHidBus bus_;
    std::shared_ptr<VirlokDevice> device_;
    std::shared_ptr<VirlokDevice> second_;
    int deviceSlot_ = 0;
    int secondSlot_ = 0;
    int keyboardSlot_ = 0;
    std::unique_ptr<TMForm> form_;
    BoxPresenter previousPresenter_;
    QuestionPresenter previousQuestionPresenter_;
    std::vector<std::uint8_t> initialProgram_;
    std::uint8_t initialMarker_ = 0;
    // Counted and read by the tap on the session's thread, set by the run on the window's.
    std::atomic<std::uint64_t> transfers_{0};
    std::atomic<std::uint64_t> transfersAtClick_{0};
    std::uint64_t transfersAtEnd_ = 0;
    std::atomic<bool> armed_{false};
    std::atomic<int> clicks_{0};
    QStringList boxes_;
    std::vector<Violation> violations_;
};

std::vector<std::uint64_t> campaignSeeds() {
    if (const char* seed = std::getenv("VIRLOK_CAMPAIGN_SEED")) {
        return {std::strtoull(seed, nullptr, 10)};
    }
    int runs = DefaultRuns;
    if (const char* given = std::getenv("VIRLOK_CAMPAIGN_RUNS")) {
        runs = std::max(1, std::atoi(given));
    }
    std::vector<std::uint64_t> seeds;
    for (int seed = 1; seed <= runs; ++seed) {
        seeds.push_back(static_cast<std::uint64_t>(seed));
    }
    return seeds;
}

// Seeds that broke a promise, by promise; a few of each are named, the first with its lines.
class Findings {
public:
    void add(std::uint64_t seed, const Violation& violation) {
        Seen& seen = byPromise_[violation.what];
        if (seen.seeds.empty()) {
            seen.first = "seed " + std::to_string(seed) + ", " + violation.detail;
        }
        if (seen.seeds.empty() || seen.seeds.back() != seed) {
            seen.seeds.push_back(seed);
        }
    }
    bool empty() const { return byPromise_.empty(); }

    std::string report() const {
        constexpr std::size_t NamedSeeds = 12;
        std::string text;
        for (const auto& [promise, seen] : byPromise_) {
            text += promise + ": " + std::to_string(seen.seeds.size()) + " runs, seeds";
            for (std::size_t i = 0; i < std::min(NamedSeeds, seen.seeds.size()); ++i) {
                text += ' ';
                text += std::to_string(seen.seeds[i]);
            }
            text += "\n  first: " + seen.first + "\n";
        }
        return text;
    }

private:
    struct Seen {
        std::vector<std::uint64_t> seeds;
        std::string first;
    };
    std::map<std::string, Seen> byPromise_;
};

TEST(Campaign, SeededUpdatesUnderFaultsKeepTheirPromises) {
    const std::vector<std::uint64_t> seeds = campaignSeeds();
    const bool replay = seeds.size() == 1;
    Tally tally;
    Findings findings;
    QElapsedTimer clock;
    clock.start();
    for (const std::uint64_t seed : seeds) {
        const Plan plan = drawPlan(seed);
        if (replay) {
            std::printf("%s\n", describe(plan).c_str());
        }
        CampaignRun run(plan, tally);
        for (const Violation& violation : run.run()) {
            findings.add(seed, violation);
        }
    }
    tally.print(static_cast<double>(clock.elapsed()) / 1000.0);
    EXPECT_TRUE(findings.empty()) << findings.report()
                                  << "Replay one with VIRLOK_CAMPAIGN_SEED=<seed>; its plan is "
                                     "printed then.";
}

// What the campaign found, each cut down to the few steps that show it.
class CampaignFinding : public VirlokFixture {
protected:
    // As a user sees the device before clicking.
    void pollTick() {
        FormFixture::pollTick();
        ASSERT_TRUE(form->B1->isEnabled());
    }

    void clickAndRunToTheEnd() {
        form->B1->click();
        ASSERT_TRUE(sessionUntil(*form, updateOver, EventLimitMs));
        settle();
    }

    bool programIsImage() const {
        const auto image = FirmwareImage();
        const std::vector<std::uint8_t> program =
            device->programBytes(ImageFirstAddress, ImageSize);
        return std::equal(image.begin(), image.end(), program.begin(), program.end());
    }
    bool markedValid() const { return device->paramByte(FirmwareMarkerAddress) == MarkerValid; }

    void holdOtherFirmware() {
        device->loadProgram(ImageFirstAddress, std::vector<std::uint8_t>(ImageSize, 0x00));
    }
};

// The erase's Arg2 counts units (8 and 0x38 reach 0x20000), and blocks can only clear bits, so
// a program above 0x1C000 that the erase missed spoils the image and no block sum shows it.
TEST_F(CampaignFinding, UpdateOverOtherFirmwareLeavesExactlyTheImage) {
    holdOtherFirmware();
    pollTick();
    clickAndRunToTheEnd();
    ASSERT_TRUE(lines().contains(Succeeded));
    EXPECT_TRUE(programIsImage());
}

// The device holds this image, valid, and the update fails around its erase: the window must not
// end up erased or half written under the old marker, which would go on calling it valid.
struct AroundTheErase {
    const char* name;
    void (*arrange)(VirlokDevice& device);
};

void PrintTo(const AroundTheErase& value, std::ostream* out) {
    *out << value.name;
}

class ErasedWindowTest : public CampaignFinding,
                         public testing::WithParamInterface<AroundTheErase> {};

TEST_P(ErasedWindowTest, IsNeverLeftMarkedValid) {
    device->loadProgram(ImageFirstAddress, FirmwareImage());
    ASSERT_TRUE(markedValid());
    pollTick();
    GetParam().arrange(*device);
    clickAndRunToTheEnd();
    EXPECT_TRUE(programIsImage() || !markedValid()) << lines().join(" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErasedWindowTest,
    testing::Values(AroundTheErase{"erase_answer_lost",
                                   [](VirlokDevice& device) {
                                       device.scheduleFaultFor(Cmd::EraseProgram,
                                                               SimFault::GetFails, 3);
                                   }},
                    AroundTheErase{"erase_answered_not_ready",
                                   [](VirlokDevice& device) {
                                       device.scheduleFaultFor(Cmd::EraseProgram,
                                                               SimFault::NotReady, 3);
                                   }},
                    AroundTheErase{"marker_write_never_delivered",
                                   [](VirlokDevice& device) {
                                       device.scheduleFaultFor(Cmd::WriteParam, SimFault::SetFails,
                                                               8);
                                   }},
                    // The click's prepare and erase take four transfers.
                    AroundTheErase{"unplugged_after_the_erase",
                                   [](VirlokDevice& device) { device.unplugAfter(4); }}),
    [](const testing::TestParamInfo<AroundTheErase>& info) { return info.param.name; });

// When both sends of an exchange fail, it reads the answer the device kept from the request
// before. After a poll tick that is the read of parameters 252 and 253, which an unwritten
// EEPROM has at 0xFF, the very bytes that mean "erased": an erase that never reached the device
// passes for done, and the blocks go over the old program.
TEST_F(CampaignFinding, EraseThatNeverReachedTheDeviceIsNotTakenForDone) {
    holdOtherFirmware();
    device->setParamByte(TrailerAddress, 0xFF);
    device->setParamByte(TrailerAddress + 1, 0xFF);
    pollTick();
    device->scheduleFaultFor(Cmd::PrepareUpdate, SimFault::SetFails, 2);
    device->scheduleFaultFor(Cmd::EraseProgram, SimFault::SetFails, 2);
    clickAndRunToTheEnd();
    ASSERT_TRUE(requestsOf(Cmd::EraseProgram).empty());
    EXPECT_FALSE(lines().contains(EraseOk));
    EXPECT_FALSE(lines().contains(Succeeded));
}

}  // namespace
}  // namespace virlok::test
