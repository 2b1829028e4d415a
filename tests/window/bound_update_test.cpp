// An update in the window writes only the device it erased, whatever else comes and goes on
// the bus meanwhile; what arrived is taken up once the update has ended.

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "image/firmware_image.h"
#include "protocol/commands.h"
#include "protocol/image_block.h"
#include "protocol/status_values.h"
#include "sim/virlok_device.h"
#include "support/device_counts.h"
#include "support/device_lines.h"
#include "support/form_fixture.h"
#include "support/update_points.h"

namespace virlok::test {
namespace {

constexpr std::size_t ImageBlocks = ImageSize / BlockSize;

enum class Event { PlugOther, ReplugOther, PlugKeyboard, KeyboardInAndOut, InputFromOther };

class BoundUpdateTest : public FormFixture {
protected:
    // The device to update, and maybe another Вирлок-18 listed before it (so not in use).
    void start(bool otherFirst) {
        if (otherFirst) {
            otherSlot = bus.plug(other);
        }
        slot = bus.plug(device);
        openForm();
        switchPoll(false);
        pollTick();
        ASSERT_TRUE(form->B1->isEnabled());
        device->clearLog();
        other->clearLog();
    }

    bool finished() const { return lines().contains(Succeeded) || lines().contains(Stopped); }

    // B1's update, with the steps of `event` done one after another between its bursts from
    // half-way on, on the session's thread: the update takes each up before its next burst.
    void runHalfWayThen(std::vector<std::function<void()>> event) {
        atBurst(BurstsPerImage / 2, std::move(event));
        form->B1Click();
        ASSERT_TRUE(runUntil([&] { return finished(); }));
        settle();
    }

    void atBurst(int burst, std::vector<std::function<void()>> steps) {
        if (steps.empty()) {
            return;
        }
        const int transfers =
            burst == BurstsPerImage / 2 ? transfersThroughBurst(burst) : TransfersPerBurst;
        device->afterTransfers(transfers, [this, burst, steps]() mutable {
            steps.front()();
            steps.erase(steps.begin());
            atBurst(burst + 1, std::move(steps));
        });
    }

    void expectWrittenToTheErasedDeviceAlone() {
        const auto image = FirmwareImage();
        EXPECT_EQ(device->programBytes(ImageFirstAddress, ImageSize),
                  std::vector<std::uint8_t>(image.begin(), image.end()));
        EXPECT_EQ(countOf(*device, Cmd::WriteBlock), ImageBlocks);
        EXPECT_EQ(device->paramByte(FirmwareMarkerAddress), MarkerValid);
        EXPECT_EQ(countOf(*other, Cmd::WriteBlock), 0u);
        EXPECT_EQ(countOf(*other, Cmd::WriteParam), 0u);
        EXPECT_EQ(countOf(*other, Cmd::EraseProgram), 0u);
    }

    std::vector<std::function<void()>> happen(Event event) {
        switch (event) {
            case Event::PlugOther:
                return {[this] { otherSlot = bus.plug(other); }};
            case Event::ReplugOther:
                return {[this] { bus.unplug(otherSlot); }, [this] { otherSlot = bus.plug(other); }};
            case Event::PlugKeyboard:
                return {[this] { plugPlain(0x046D, 0xC31C); }};
            case Event::KeyboardInAndOut: {
                auto keyboard = std::make_shared<int>(0);
                return {[this, keyboard] { *keyboard = plugPlain(0x046D, 0xC31C); },
                        [this, keyboard] { bus.unplug(*keyboard); }};
            }
            case Event::InputFromOther:
                return {[this] { sendInputReport(otherSlot); }};
        }
        return {};
    }

    // An input report from the device in `from`, handed over by its reader before the update
    // goes on.
    void sendInputReport(int from) {
        bus.sendInputReport(from, {0x01});
        bus.waitForInputReports(from);
    }

    std::shared_ptr<VirlokDevice> device = std::make_shared<VirlokDevice>();
    std::shared_ptr<VirlokDevice> other = std::make_shared<VirlokDevice>();
    int slot = 0;
    int otherSlot = 0;
};

struct OtherEvent {
    const char* name;
    Event event;
    bool otherFirst;
    // After the success line: an arrival is announced once the update has ended.
    QStringList linesAfter;
};

void PrintTo(const OtherEvent& event, std::ostream* out) {
    *out << event.name;
}

class OtherEventTest : public BoundUpdateTest, public ::testing::WithParamInterface<OtherEvent> {};

TEST_P(OtherEventTest, NeitherStopsNorRedirectsTheUpdate) {
    const OtherEvent& c = GetParam();
    start(c.otherFirst);
    runHalfWayThen(happen(c.event));

    expectWrittenToTheErasedDeviceAlone();
    EXPECT_EQ(lines(), QStringList({Connected, EraseOk, Succeeded}) + c.linesAfter);
    EXPECT_NE(activeDevice(), nullptr);
    EXPECT_TRUE(pollOn());
}

INSTANTIATE_TEST_SUITE_P(
    HalfWay, OtherEventTest,
    ::testing::Values(
        OtherEvent{"SecondVirlokPluggedIn", Event::PlugOther, false, {Connected}},
        OtherEvent{"VirlokNotInUseReplugged", Event::ReplugOther, true, {Connected}},
        OtherEvent{"KeyboardPluggedIn", Event::PlugKeyboard, false, {Connected}},
        OtherEvent{"KeyboardPluggedInAndOut", Event::KeyboardInAndOut, false, {Connected}},
        OtherEvent{"InputReportFromTheVirlokNotInUse", Event::InputFromOther, true, {}}),
    [](const ::testing::TestParamInfo<OtherEvent>& info) { return std::string(info.param.name); });

// The device in use is chosen again when the update ends, by the usual rule (the last match
// wins), and its new plug-in is read afresh: the poll, back on its own after the update, shows
// the newcomer's serial number, not the one read from the device updated.
TEST_F(BoundUpdateTest, ADeviceThatArrivedDuringTheUpdateIsTakenUpAfterIt) {
    const VirlokDevice::Serial otherSerial = {0x18, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0x00, 0x00, 0x00, 0x00, 0x07, 0x42};
    other->setSerial(otherSerial);
    Report answer{};
    std::copy(otherSerial.begin(), otherSerial.end(), answer.begin() + 1);
    const QString otherShown = QString::fromStdString(serialText(answer));
    start(false);
    ASSERT_NE(form->E1->text(), otherShown);
    runHalfWayThen({[this] { otherSlot = bus.plug(other); }});
    const std::string inUse = onSession([](SessionSide& side) {
        const auto* active = dynamic_cast<const HidDevice*>(side.session.link().ActiveDevice);
        return active != nullptr ? active->info().path : std::string();
    });
    EXPECT_EQ(inUse, "sim:" + std::to_string(otherSlot));
    EXPECT_TRUE(runUntil([&] { return form->E1->text() == otherShown; }))
        << form->E1->text().toStdString();
}

// Losing its own device still ends the update there, and nothing is marked valid.
TEST_F(BoundUpdateTest, TheErasedDevicesOwnInputReportStillStopsTheUpdate) {
    start(true);
    runHalfWayThen({[this] { sendInputReport(slot); }});
    EXPECT_EQ(lines().last(), Stopped);
    EXPECT_EQ(device->paramByte(FirmwareMarkerAddress), MarkerErased);
    EXPECT_LT(countOf(*device, Cmd::WriteBlock), ImageBlocks);
    EXPECT_EQ(countOf(*other, Cmd::WriteBlock), 0u);
}

}  // namespace
}  // namespace virlok::test
