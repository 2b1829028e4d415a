// Input reports crossing from the HID reader threads to the event thread: many reports from
// several devices at once, and the controller or a device going away while they flow, on the
// simulated bus and on the hidapi backend over its stand-in. Written for ThreadSanitizer
// (scripts/test-sanitized); everywhere else they check delivery and order.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hid/hid_controller.h"
#include "platform/hid/hidapi/hid_backend_hidapi.h"
#include "sim/hid_backend_sim.h"
#include "sim/plain_hid.h"
#include "support/event_loop.h"
#include "support/forwarding_backend.h"
#include "support/hidapi_standin/standin.h"

#if defined(__SANITIZE_THREAD__)
#define VIRLOK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VIRLOK_THREAD_SANITIZER 1
#endif
#endif

#ifdef VIRLOK_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace virlok::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int Devices = 4;
constexpr int ReportsPerDevice = 400;
constexpr std::uint16_t Vendor = 0x1234;

// A report names its sender and its place in the sender's sequence.
Bytes numberedReport(int device, int sequence) {
    return {static_cast<std::uint8_t>(device), static_cast<std::uint8_t>(sequence >> 8),
            static_cast<std::uint8_t>(sequence & 0xFF)};
}

// Qt's event queue orders a reader thread's hand-over of a report before the event thread's
// delivery of it, with a lock that ThreadSanitizer cannot see in a Qt built without it. This
// tells ThreadSanitizer of that order, as Qt's lock would, so that it can check what the two
// threads do with the report and around it.
class HandOver {
public:
#ifdef VIRLOK_THREAD_SANITIZER
    static void release() {
        __tsan_release(&token_);
    }
    static void acquire() {
        __tsan_acquire(&token_);
    }

private:
    static inline char token_ = 0;
#else
    static void release() {}
    static void acquire() {}
#endif
};

// A backend whose readers mark each hand-over for HandOver.
class HandOverBackend final : public ForwardingBackend {
public:
    using ForwardingBackend::ForwardingBackend;

    std::unique_ptr<HidInputReader> startReading(const HidDeviceInfo& device,
                                                 InputReportHandler onReport) override {
        return ForwardingBackend::startReading(device,
                                               [onReport = std::move(onReport)](Bytes report) {
                                                   HandOver::release();
                                                   onReport(std::move(report));
                                               });
    }
};

// Several devices that send input reports from threads of the test's own.
class ReaderBus {
public:
    virtual ~ReaderBus() = default;
    virtual std::unique_ptr<HidBackend> backend() = 0;
    virtual void send(int device, Bytes report) = 0;
    // The product ID of a device tells which it is.
    static int deviceOf(const HidDevice& device) { return device.ProductID() - 1; }
};

class SimReaderBus final : public ReaderBus {
public:
    SimReaderBus() {
        for (int device = 0; device < Devices; ++device) {
            slots_.push_back(bus_.plug(
                std::make_shared<PlainHid>(Vendor, static_cast<std::uint16_t>(device + 1))));
        }
    }
    std::unique_ptr<HidBackend> backend() override {
        return std::make_unique<HandOverBackend>(bus_.makeBackend());
    }
    void send(int device, Bytes report) override {
        bus_.sendInputReport(slots_[device], std::move(report));
    }
    void unplug(int device) { bus_.unplug(slots_[device]); }

private:
    SimHidBus bus_;
    std::vector<int> slots_;
};

// hidapi's stand-in keeps its devices in one place for the whole process.
class StandinReaderBus final : public ReaderBus {
public:
    StandinReaderBus() {
        standin::reset();
        for (int device = 0; device < Devices; ++device) {
            standin::plug(
                {path(device), Vendor, static_cast<std::uint16_t>(device + 1), L"", 1, true});
        }
    }
    ~StandinReaderBus() override { standin::reset(); }
    std::unique_ptr<HidBackend> backend() override {
        return std::make_unique<HandOverBackend>(makeHidapiBackend({"/nonexistent-sysfs", false}));
    }
    void send(int device, Bytes report) override {
        standin::queueInputReport(path(device), std::move(report));
    }

private:
    static std::string path(int device) { return "/dev/standin-hidraw" + std::to_string(device); }
};

// What reached the event thread, and whether anything came wrong: on another thread, out of
// its sender's order, or after it was told that nothing may come any more.
class Receiver {
public:
    explicit Receiver(HidController& controller) : eventThread_(std::this_thread::get_id()) {
        controller.OnDeviceData = [this](HidDevice& device, const Bytes& report) {
            receive(device, report);
        };
    }

    void closeFor(int device) { closed_[device] = true; }
    void closeAll() {
        for (int device = 0; device < Devices; ++device) {
            closeFor(device);
        }
    }

    int received(int device) const { return static_cast<int>(sequences_.at(device).size()); }
    int total() const {
        int sum = 0;
        for (const std::vector<int>& sequence : sequences_) {
            sum += static_cast<int>(sequence.size());
        }
        return sum;
    }
    bool inOrder(int device) const {
        const std::vector<int>& sequence = sequences_.at(device);
        for (std::size_t i = 0; i < sequence.size(); ++i) {
            if (sequence[i] != static_cast<int>(i)) {
                return false;
            }
        }
        return true;
    }

    int wrongThread = 0;
    int wrongSender = 0;
    int afterClose = 0;

private:
    void receive(HidDevice& device, const Bytes& report) {
        HandOver::acquire();
        wrongThread += std::this_thread::get_id() != eventThread_;
        const int sender = ReaderBus::deviceOf(device);
        wrongSender += report.size() != 3 || report[0] != sender;
        afterClose += closed_[sender];
        sequences_[sender].push_back(report[1] << 8 | report[2]);
    }

    std::thread::id eventThread_;
    std::vector<std::vector<int>> sequences_ = std::vector<std::vector<int>>(Devices);
    std::vector<bool> closed_ = std::vector<bool>(Devices);
};

std::unique_ptr<HidController> reservingAll(ReaderBus& bus) {
    auto controller = std::make_unique<HidController>(bus.backend());
    EXPECT_TRUE(runUntil([&] { return controller->devices().size() == Devices; }));
    for (HidDevice* device : controller->devices()) {
        EXPECT_TRUE(controller->CheckOut(*device));
    }
    return controller;
}

// One thread per device, each sending its numbered reports as fast as it can: all of them
// before the destructor returns, or, when `endless`, until the destructor stops it.
class Senders {
public:
    Senders(ReaderBus& bus, bool endless) {
        for (int device = 0; device < Devices; ++device) {
            threads_.emplace_back([&bus, device, endless](const std::stop_token& stop) {
                for (int sequence = 0;
                     endless ? !stop.stop_requested() : sequence < ReportsPerDevice; ++sequence) {
                    bus.send(device, numberedReport(device, sequence % 0x10000));
                }
            });
        }
    }

private:
    std::vector<std::jthread> threads_;
};

enum class BusKind { Simulated, Hidapi };

std::unique_ptr<ReaderBus> makeBus(BusKind kind) {
    if (kind == BusKind::Simulated) {
        return std::make_unique<SimReaderBus>();
    }
    return std::make_unique<StandinReaderBus>();
}

class ReaderThread : public testing::TestWithParam<BusKind> {};

TEST_P(ReaderThread, ReportsOfSeveralDevicesArriveWholeAndInOrderOnTheEventThread) {
    auto bus = makeBus(GetParam());
    auto controller = reservingAll(*bus);
    Receiver receiver(*controller);
    { Senders senders(*bus, false); }
    ASSERT_TRUE(runUntil([&] { return receiver.total() == Devices * ReportsPerDevice; }))
        << receiver.total();
    for (int device = 0; device < Devices; ++device) {
        EXPECT_EQ(receiver.received(device), ReportsPerDevice) << device;
        EXPECT_TRUE(receiver.inOrder(device)) << device;
    }
    EXPECT_EQ(receiver.wrongThread, 0);
    EXPECT_EQ(receiver.wrongSender, 0);
}

// The readers stop with the controller, in the middle of handing reports over; what they
// handed over and the event loop has not yet delivered goes with the controller.
TEST_P(ReaderThread, ControllerDestroyedWhileReportsFlowDeliversNothingAfterwards) {
    auto bus = makeBus(GetParam());
    for (int round = 0; round < 5; ++round) {
        auto controller = reservingAll(*bus);
        Receiver receiver(*controller);
        Senders senders(*bus, true);
        ASSERT_TRUE(runUntil([&] { return receiver.total() >= 50; }));
        receiver.closeAll();
        controller.reset();
        runFor(20);
        EXPECT_EQ(receiver.afterClose, 0) << "round " << round;
        EXPECT_EQ(receiver.wrongThread, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ReaderThread,
                         testing::Values(BusKind::Simulated, BusKind::Hidapi),
                         [](const testing::TestParamInfo<BusKind>& info) {
                             return info.param == BusKind::Simulated ? "simulated" : "hidapi";
                         });

// A device's reader stops when its removal is seen; its reports still on the way are dropped.
TEST(ReaderThreadUnplug, DevicesUnpluggedWhileReportsFlowDeliverNothingAfterTheirRemoval) {
    SimReaderBus bus;
    auto controller = reservingAll(bus);
    Receiver receiver(*controller);
    std::map<int, bool> removed;
    controller->OnRemoval = [&](HidDevice& device) {
        receiver.closeFor(ReaderBus::deviceOf(device));
        removed[ReaderBus::deviceOf(device)] = true;
    };
    Senders senders(bus, true);
    for (int device = 0; device < Devices; ++device) {
        ASSERT_TRUE(runUntil([&] { return receiver.received(device) >= 20; }));
        bus.unplug(device);
        ASSERT_TRUE(runUntil([&] { return removed[device]; }));
    }
    runFor(20);
    EXPECT_EQ(receiver.afterClose, 0);
    EXPECT_EQ(receiver.wrongThread, 0);
    EXPECT_EQ(receiver.wrongSender, 0);
}

}  // namespace
}  // namespace virlok::test
