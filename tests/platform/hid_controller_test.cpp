// The controller's scan on the simulated bus: which events, in which order.

#include <QCoreApplication>
#include <QThread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hid/hid_controller.h"
#include "sim/hid_backend_sim.h"
#include "sim/plain_hid.h"
#include "support/transfer_result_print.h"

namespace virlok::test {
namespace {

class HidControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller = std::make_unique<HidController>(bus.makeBackend());
        controller->OnArrival = [this](HidDevice& device) { log("arrival", device); };
        controller->OnRemoval = [this](HidDevice& device) { log("removal", device); };
        controller->OnDeviceChange = [this] { events.push_back("change"); };
        controller->OnDeviceCreateError = [this](HidController::CreateError& error) {
            events.push_back("create-error " + name(error.device.productId) +
                             (error.failedBefore ? " again" : ""));
            error.Handled = true;
        };
        controller->OnDeviceData = [this](HidDevice& device, const std::vector<std::uint8_t>&) {
            log("data", device);
        };
    }

    void TearDown() override { controller.reset(); }

    int plug(std::uint16_t product) {
        return bus.plug(std::make_shared<PlainHid>(0x1111, product));
    }
    static std::string name(std::uint16_t product) { return std::to_string(product); }
    void log(const char* event, HidDevice& device) {
        events.push_back(std::string(event) + " " + name(device.ProductID()));
    }
    void settle() {
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    }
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
    bus.unplug(bus.plug(std::make_shared<PlainHid>(0x1111, 3)));
    settle();
    EXPECT_EQ(take(), (Events{"arrival 2", "change"}));
}

TEST_F(HidControllerTest, OnlyADeviceNeitherNamedNorOpenedIsLeftOut) {
    struct Case {
        const char* name;
        std::uint16_t vendor;
        std::uint16_t product;
        OpenFailure failure;
        Events expected;
    };
    for (const Case& c : {
             Case{"named, refused", 0x1111, 2, OpenFailure::AccessDenied, {"arrival 2", "change"}},
             Case{"named, failing", 0x1111, 2, OpenFailure::Other, {"arrival 2", "change"}},
             Case{"unnamed, opens", 0, 0, OpenFailure::None, {"arrival 0", "change"}},
             Case{
                 "unnamed, refused", 0, 0, OpenFailure::AccessDenied, {"create-error 0", "change"}},
         }) {
        SetUp();
        const int slot = bus.plug(std::make_shared<PlainHid>(c.vendor, c.product));
        bus.setOpenFailure(slot, c.failure);
        settle();
        EXPECT_EQ(take(), c.expected) << c.name;
        bus.unplug(slot);
        settle();
        const bool listed = c.expected.front().starts_with("arrival");
        const Events removed = listed ? Events{"removal " + name(c.product), "change"} : Events{};
        EXPECT_EQ(take(), removed) << c.name;
    }
}

TEST_F(HidControllerTest, DeviceIsOpenedOnlyWhenCheckedOutAndARefusalLeavesItFree) {
    const int refused = plug(2);
    bus.setOpenFailure(refused, OpenFailure::AccessDenied);
    settle();
    ASSERT_EQ(controller->devices().size(), 1u);
    HidDevice& device = *controller->devices().front();
    EXPECT_EQ(device.openFailure(), OpenFailure::None) << "listing must not open it";

    EXPECT_FALSE(controller->CheckOut(device));
    EXPECT_FALSE(controller->CheckOut(device));
    EXPECT_FALSE(device.isCheckedOut());
    EXPECT_EQ(device.openFailure(), OpenFailure::AccessDenied);
    EXPECT_EQ(device.refusedCheckOuts(), 2);

    bus.setOpenFailure(refused, OpenFailure::None);
    EXPECT_TRUE(controller->CheckOut(device));
    EXPECT_TRUE(device.isCheckedOut());
    EXPECT_EQ(device.openFailure(), OpenFailure::None);
}

// A transfer through a device object that cannot be opened fails for the reason the open did.
TEST_F(HidControllerTest, TransfersWithoutAHandleNameWhyTheOpenFailed) {
    struct Case {
        OpenFailure failure;
        TransferError expected;
    };
    for (const Case& c : {Case{OpenFailure::AccessDenied, TransferError::AccessDenied},
                          Case{OpenFailure::Busy, TransferError::Busy},
                          Case{OpenFailure::Gone, TransferError::Gone},
                          Case{OpenFailure::Other, TransferError::Other}}) {
        SetUp();
        const int slot = plug(2);
        bus.setOpenFailure(slot, c.failure);
        settle();
        ASSERT_EQ(controller->devices().size(), 1u);
        HidDevice& device = *controller->devices().front();
        std::uint8_t report[25] = {};
        EXPECT_EQ(device.SetFeature(report, sizeof report), TransferResult{c.expected});
        EXPECT_EQ(device.GetFeature(report, sizeof report), TransferResult{c.expected});
        bus.unplug(slot);
        settle();
    }
}

TEST_F(HidControllerTest, CreateErrorTellsWhetherTheSamePlugInFailedBefore) {
    const auto plugUnnamedRefused = [this] {
        const int slot = bus.plug(std::make_shared<PlainHid>(0, 0));
        bus.setOpenFailure(slot, OpenFailure::AccessDenied);
        return slot;
    };
    const int refused = plugUnnamedRefused();
    settle();
    plug(3);
    settle();
    bus.unplug(refused);
    settle();
    plugUnnamedRefused();
    settle();
    EXPECT_EQ(take(), (Events{"create-error 0", "change", "create-error 0 again", "arrival 3",
                              "change", "create-error 0"}));
}

TEST_F(HidControllerTest, EnumerateHandsPluggedDevicesInListOrderUntilFalse) {
    plug(1);
    plug(2);
    plug(3);
    settle();
    std::vector<int> handed;
    controller->OnEnumerate = [&](HidDevice& device, int index) {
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
    EXPECT_FALSE(controller->CheckOut(*controller->devices().at(0)));

    bus.unplug(kept);
    bus.unplug(dropped);
    settle();

    ASSERT_EQ(controller->devices().size(), 1u);
    HidDevice* gone = controller->devices().front();
    EXPECT_FALSE(gone->isPluggedIn());
    EXPECT_FALSE(controller->CheckOut(*gone));
    EXPECT_EQ(gone->FeatureReportByteLength(), 0);
    std::uint8_t report[25] = {};
    EXPECT_EQ(gone->SetFeature(report, sizeof report), TransferResult{TransferError::Gone});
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
    // Handed over by the reader's thread, however long a busy machine keeps it from running;
    // then delivered by the event loop.
    bus.waitForInputReports(slot);
    settle();
    EXPECT_EQ(take(), Events{"data 7"});
}

TEST_F(HidControllerTest, DestroyedControllerStopsItsReaders) {
    const int slot = plug(7);
    settle();
    controller->CheckOut(*controller->devices().front());
    EXPECT_EQ(bus.readerCount(slot), 1u);
    for (int i = 0; i < 50; ++i) {
        bus.sendInputReport(slot, {std::uint8_t(i)});
    }
    controller.reset();
    EXPECT_EQ(bus.readerCount(slot), 0u);
    settle();
}

// A system whose listing the test writes: a node can pass from one device to another between two
// scans, which the simulated bus, with a node of its own for every plug-in, never does.
class ListedBackend final : public HidBackend {
public:
    explicit ListedBackend(std::vector<HidDeviceInfo>& listing) : listing_(listing) {}
    std::vector<HidDeviceInfo> presentDevices() override { return listing_; }
    std::unique_ptr<FeatureDevice> open(const HidDeviceInfo&, OpenFailure& failure) override {
        failure = OpenFailure::None;
        return std::make_unique<NoTransfers>();
    }
    std::unique_ptr<HidInputReader> startReading(const HidDeviceInfo&,
                                                 InputReportHandler) override {
        return nullptr;
    }
    bool watch(std::function<void()> onChange) override {
        onChange_ = std::move(onChange);
        return true;
    }
    void announceChange() { onChange_(); }

private:
    struct NoTransfers final : FeatureDevice {
        int FeatureReportByteLength() override { return 0; }
        TransferResult SetFeature(const std::uint8_t*, std::size_t) override {
            return {TransferError::NoSuchReport};
        }
        TransferResult GetFeature(std::uint8_t*, std::size_t) override {
            return {TransferError::NoSuchReport};
        }
    };
    std::vector<HidDeviceInfo>& listing_;
    std::function<void()> onChange_;
};

TEST_F(HidControllerTest, AnotherDeviceOnTheSameNodeIsARemovalAndAnArrival) {
    struct Case {
        const char* name;
        HidDeviceInfo after;
    };
    const HidDeviceInfo before{"/dev/hidraw3", 0xFF4D, 0xF520, "", "0003:FF4D:F520.0007"};
    for (const Case& c :
         {Case{"other model", {"/dev/hidraw3", 0xFF4D, 0x0002, "", "0003:FF4D:0002.0008"}},
          Case{"same model plugged in again",
               {"/dev/hidraw3", 0xFF4D, 0xF520, "", "0003:FF4D:F520.0008"}},
          Case{"unknown identity", {"/dev/hidraw3", 0x1111, 0xF520, "", ""}}}) {
        std::vector<HidDeviceInfo> listing{before};
        auto backend = std::make_unique<ListedBackend>(listing);
        ListedBackend& system = *backend;
        controller = std::make_unique<HidController>(std::move(backend));
        std::vector<std::string> seen;
        controller->OnArrival = [&](HidDevice& device) {
            seen.push_back("arrival " + std::to_string(device.ProductID()));
        };
        controller->OnRemoval = [&](HidDevice& device) {
            seen.push_back("removal " + std::to_string(device.ProductID()));
        };
        settle();
        ASSERT_EQ(seen, (Events{"arrival 62752"})) << c.name;
        seen.clear();

        listing = {c.after};
        system.announceChange();
        settle();
        EXPECT_EQ(seen, (Events{"removal 62752", "arrival " + std::to_string(c.after.productId)}))
            << c.name;
        ASSERT_EQ(controller->devices().size(), 1u) << c.name;
        EXPECT_EQ(controller->devices().front()->ProductID(), c.after.productId) << c.name;
        controller.reset();
    }
}

}  // namespace
}  // namespace virlok::test
