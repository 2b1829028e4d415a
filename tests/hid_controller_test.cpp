// The controller's scan on the simulated bus: which events, in which order.

#include <QCoreApplication>
#include <QThread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hid_backend_sim.h"
#include "platform/hid_controller.h"
#include "support/plain_hid.h"

namespace virlok::test {
namespace {

// Runs a controller on a simulated bus and writes its callbacks down as short texts, so that a
// test can compare both the events and their order. A test changes the bus with plug() or
// unplug(), calls settle() to let the event loop run the scan, and compares what take() returns.
// Changes made without a settle() between them are seen by one scan as a single step. The last
// test uses a backend of its own, whose device list it edits directly to reuse a path.
class HidControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller = std::make_unique<HidController>(bus.makeBackend());
        // The callbacks can be set after construction because the start-up scan waits for the
        // event loop; nothing is raised before the first settle().
        controller->OnArrival = [this](HidDevice& device) { log("arrival", device); };
        controller->OnRemoval = [this](HidDevice& device) { log("removal", device); };
        controller->OnDeviceChange = [this] { events.push_back("change"); };
        controller->OnDeviceCreateError = [this](HidController::CreateError& error) {
            // The suffix makes a repeated refusal of the same plug-in differ from a first one in
            // the compared texts.
            events.push_back("create-error " + name(error.device.productId) +
                             (error.failedBefore ? " again" : ""));
            error.Handled = true;
        };
        controller->OnDeviceData = [this](HidDevice& device, const std::vector<std::uint8_t>&) {
            log("data", device);
        };
    }

    // Destroys the controller before the members go. They are destroyed in reverse order, so
    // `events` would otherwise be gone while the controller, whose callbacks append to it, was
    // still alive.
    void TearDown() override { controller.reset(); }

    // Returns the bus slot, which unplug(), setOpenFailure() and sendInputReport() take. The
    // vendor is the same throughout; the product number tells devices apart in the events.
    int plug(std::uint16_t product) {
        return bus.plug(std::make_shared<PlainHid>(0x1111, product));
    }
    static std::string name(std::uint16_t product) { return std::to_string(product); }
    void log(const char* event, HidDevice& device) {
        events.push_back(std::string(event) + " " + name(device.ProductID()));
    }
    // Several rounds with a short sleep, since handling one event may queue another and input
    // reports come from a reader outside this loop.
    void settle() {
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    }
    // Hands over the events and leaves the list empty, so the next comparison sees only what came
    // later.
    std::vector<std::string> take() { return std::exchange(events, {}); }

    SimHidBus bus;
    std::unique_ptr<HidController> controller;
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

TEST_F(HidControllerTest, StartUpScanRaisesArrivalsInSystemOrderThenOneChange) {
    plug(1);
    plug(2);
    plug(3);
    EXPECT_TRUE(take().empty()) << "nothing before the event loop runs";
    settle();
    EXPECT_EQ(take(), (Events{"arrival 1", "arrival 2", "arrival 3", "change"}));
}

// The first scan reports a change even when it finds nothing, so a listener learns that it has
// run.
TEST_F(HidControllerTest, StartUpScanRaisesTheChangeAlsoWithoutDevices) {
    settle();
    EXPECT_EQ(take(), Events{"change"});
}

TEST_F(HidControllerTest, RemovalsComeInReverseListOrderBeforeArrivals) {
    const int first = plug(1);
    const int second = plug(2);
    plug(3);
    settle();
    take();

    // Unplugged in the order 1, 2 but expected as 2, 1: the order comes from walking the list
    // backwards, not from the unplugging. Devices 3 and 4 remain, hence the size of 2.
    bus.unplug(first);
    bus.unplug(second);
    plug(4);
    settle();

    EXPECT_EQ(take(), (Events{"removal 2", "removal 1", "arrival 4", "change"}));
    EXPECT_EQ(controller->devices().size(), 2u);
}

TEST_F(HidControllerTest, UnchangedScanRaisesNothingAndAGoneDeviceIsRemovedOnce) {
    const int first = plug(1);
    settle();
    bus.unplug(first);
    settle();
    take();

    plug(2);
    // Device 3 comes and goes before the loop runs, so no scan sees it. The removal of device 1
    // was raised earlier and taken, and must not come again.
    bus.unplug(bus.plug(std::make_shared<PlainHid>(0x1111, 3)));
    settle();
    EXPECT_EQ(take(), (Events{"arrival 2", "change"}));
}

TEST_F(HidControllerTest, DeviceThatCannotBeOpenedIsLeftOutOfTheList) {
    plug(1);
    // The failure is set before settle(), so the very first attempt to open the device meets it.
    bus.setOpenFailure(plug(2), OpenFailure::AccessDenied);
    settle();
    EXPECT_EQ(take(), (Events{"arrival 1", "create-error 2", "change"}));
    EXPECT_EQ(controller->devices().size(), 1u);
}

// The first scan gives the plain error and the start-up change. Plugging in 3 scans again, and 2
// fails "again" beside the arrival. Unplugging 2 raises nothing, as it was never in the list. A
// new plug-in of the same product is a first failure once more, and brings no change because the
// list stays as it was.
TEST_F(HidControllerTest, CreateErrorTellsWhetherTheSamePlugInFailedBefore) {
    const int refused = plug(2);
    bus.setOpenFailure(refused, OpenFailure::AccessDenied);
    settle();
    plug(3);
    settle();
    bus.unplug(refused);
    settle();
    bus.setOpenFailure(plug(2), OpenFailure::AccessDenied);
    settle();
    EXPECT_EQ(take(), (Events{"create-error 2", "change", "create-error 2 again", "arrival 3",
                              "change", "create-error 2"}));
}

TEST_F(HidControllerTest, EnumerateHandsPluggedDevicesInListOrderUntilFalse) {
    plug(1);
    plug(2);
    plug(3);
    settle();
    std::vector<int> handed;
    controller->OnEnumerate = [&](HidDevice& device, int index) {
        // Packs product and index into one number: device 1 at index 0 gives 10, device 2 at index
        // 1 gives 21. The false returned for device 2 keeps 32 from following.
        handed.push_back(device.ProductID() * 10 + index);
        return device.ProductID() != 2;
    };
    controller->Enumerate();
    EXPECT_EQ(handed, (std::vector<int>{10, 21}));
}

TEST_F(HidControllerTest, ReservedDeviceKeepsItsObjectAfterUnplugAndOthersDoNot) {
    const int kept = plug(1);
    const int dropped = plug(2);
    settle();
    ASSERT_TRUE(controller->CheckOut(*controller->devices().at(0)));
    // A device can be reserved once; the second attempt is refused while the first holds.
    EXPECT_FALSE(controller->CheckOut(*controller->devices().at(0)));

    bus.unplug(kept);
    bus.unplug(dropped);
    settle();

    // Only the reserved device stays listed, so a pointer to it remains usable after the unplug.
    // It answers as gone: no reservation, length 0, failing transfers, and Enumerate() passes it
    // over.
    ASSERT_EQ(controller->devices().size(), 1u);
    HidDevice* gone = controller->devices().front();
    EXPECT_FALSE(gone->IsPluggedIn());
    EXPECT_FALSE(controller->CheckOut(*gone));
    EXPECT_EQ(gone->FeatureReportByteLength(), 0);
    std::uint8_t report[25] = {};
    EXPECT_FALSE(gone->SetFeature(report, sizeof report));
    std::vector<int> handed;
    controller->OnEnumerate = [&](HidDevice&, int index) {
        handed.push_back(index);
        return true;
    };
    controller->Enumerate();
    EXPECT_TRUE(handed.empty());
}

TEST_F(HidControllerTest, InputReportsOfAReservedDeviceReachTheEventThread) {
    const int slot = plug(7);
    settle();
    take();
    bus.sendInputReport(slot, {1, 2, 3});
    settle();
    EXPECT_TRUE(take().empty()) << "not reserved: nobody reads it";

    controller->CheckOut(*controller->devices().front());
    bus.sendInputReport(slot, {1, 2, 3});
    // The report arrives through a reader, at no fixed moment, so the wait repeats until an event
    // shows and gives up after 100 rounds.
    for (int round = 0; round < 100 && events.empty(); ++round) {
        settle();
    }
    EXPECT_EQ(take(), Events{"data 7"});
}

TEST_F(HidControllerTest, DestroyedControllerStopsItsReaders) {
    const int slot = plug(7);
    settle();
    controller->CheckOut(*controller->devices().front());
    EXPECT_EQ(bus.readerCount(slot), 1u);
    // Sends many reports without running the event loop, so that the controller is destroyed with
    // reports still on their way.
    for (int i = 0; i < 50; ++i) {
        bus.sendInputReport(slot, {std::uint8_t(i)});
    }
    controller.reset();
    EXPECT_EQ(bus.readerCount(slot), 0u);
    // Runs whatever is still queued with the controller gone; a delivery that reached for it would
    // break here.
    settle();
}

// A system whose device list the test writes: the kernel may give a device plugged in again
// the path of the one just unplugged, between two scans.
class ListedBackend final : public HidBackend {
public:
    // Every transfer succeeds, as this test is about the list of devices only.
    struct Connection final : HidConnection {
        int featureReportLength() override { return 25; }
        bool setFeature(const std::uint8_t*, std::size_t) override { return true; }
        bool getFeature(std::uint8_t*, std::size_t) override { return true; }
    };

    std::vector<HidDeviceInfo> presentDevices() override { return listed; }
    std::unique_ptr<HidConnection> open(const HidDeviceInfo&, OpenFailure& failure) override {
        failure = OpenFailure::None;
        return std::make_unique<Connection>();
    }
    std::unique_ptr<HidInputReader> startReading(const HidDeviceInfo&,
                                                 InputReportHandler) override {
        return nullptr;
    }
    // Keeps the controller's callback, so that the test can announce a change itself.
    bool watch(std::function<void()> onChange) override {
        changed = std::move(onChange);
        return true;
    }

    std::vector<HidDeviceInfo> listed;
    std::function<void()> changed;
};

TEST(HidControllerReplug, SamePathWithAnotherInstanceIsARemovalAndAnArrival) {
    auto backend = std::make_unique<ListedBackend>();
    // The controller takes over the backend; this reference stays good for as long as the
    // controller lives.
    ListedBackend& system = *backend;
    system.listed = {{"/dev/hidraw1", 0xFF4D, 0xF520, "", "0003:FF4D:F520.0007"}};
    HidController controller(std::move(backend));
    std::vector<std::string> events;
    controller.OnArrival = [&](HidDevice& device) {
        events.push_back("arrival " + device.info().instance);
    };
    controller.OnRemoval = [&](HidDevice& device) {
        events.push_back("removal " + device.info().instance);
    };
    QCoreApplication::processEvents();
    ASSERT_EQ(events, std::vector<std::string>{"arrival 0003:FF4D:F520.0007"});

    struct Case {
        const char* name;
        std::string instance;
        std::vector<std::string> events;
    };
    // The cases run on one controller and build on each other: the second expects the removal of
    // instance 0007, which the first left in place. The path is /dev/hidraw1 throughout.
    const Case cases[] = {
        {"same instance: still the same device", "0003:FF4D:F520.0007", {}},
        {"new instance at the same path",
         "0003:FF4D:F520.0008",
         {"removal 0003:FF4D:F520.0007", "arrival 0003:FF4D:F520.0008"}},
    };
    for (const Case& test : cases) {
        events.clear();
        system.listed.front().instance = test.instance;
        system.changed();
        QCoreApplication::processEvents();
        EXPECT_EQ(events, test.events) << test.name;
    }
}

}  // namespace
}  // namespace virlok::test
