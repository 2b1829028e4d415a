#pragma once

#include <linux/usb/ch9.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "sim/kernel_transport.h"
#include "sim/usb/gadget_tree.h"
#include "sim/virlok_device.h"

namespace virlok {

// A Вирлок-18 as a real USB device to the running kernel: a FunctionFS gadget on a device
// controller (a dummy_hcd one in the tests) that the host enumerates and hands to usbhid. Its
// control requests are answered on a thread of this object's own: the report descriptor, idle
// rate, and every feature report set or got goes to `model` as a 25-byte report with ID 0.
// Besides the model's own faults it can stall a request, leave one unanswered (the host's
// driver gives up after its timeout) and disconnect at a chosen transfer.
class UsbDevice {
public:
    using Clock = std::chrono::steady_clock;

    // Throws VirlokError when the gadget cannot be made. Unplugged until plug().
    UsbDevice(const std::string& name, const UsbIdentity& identity,
              std::shared_ptr<VirlokDevice> model, std::string controller);
    ~UsbDevice();
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;

    // Binding and unbinding the gadget: the host sees it arrive at a new address and go.
    // plug() throws VirlokError when the controller refuses it.
    void plug();
    void unplug();
    bool plugged() const;

    // How every later set or get is answered, or those of one kind.
    void setAnswer(TransportAnswer answer);
    void setAnswer(TransferKind kind, TransportAnswer answer);
    // The feature transfer numbered `transfer` (transfers() counts the ones before it) is
    // answered so, whatever the standing answer.
    void answerAt(long transfer, TransportAnswer answer);
    // That transfer is never answered: the gadget disconnects when it arrives, and connects
    // again `reconnectAfter` later when one is given.
    void disconnectAt(long transfer, std::optional<std::chrono::milliseconds> reconnectAfter);
    // Feature transfers that reached the gadget since it was made, answered or not.
    long transfers() const;

private:
    enum class Fate : std::uint8_t { Answer, Disconnect };
    struct Plan {
        Fate fate = Fate::Answer;
        TransportAnswer answer = TransportAnswer::Model;
    };

    void serve(const std::stop_token& stop);
    void handle(const usb_ctrlrequest& setup);
    void featureSet(const usb_ctrlrequest& setup);
    void featureGet(const usb_ctrlrequest& setup);
    Plan nextTransfer(TransferKind kind);
    void disconnectNow();
    void reconnectWhenDue();
    void leaveUnanswered(const usb_ctrlrequest& setup);
    void dropUnansweredWhenDue();
    void reply(const std::uint8_t* data, std::size_t size);
    void receive(std::uint8_t* data, std::size_t size);
    void stall(const usb_ctrlrequest& setup);

    std::string controller_;
    std::shared_ptr<VirlokDevice> model_;
    GadgetTree tree_;

    mutable std::mutex mutex_;
    bool plugged_ = false;
    std::array<TransportAnswer, 2> standing_{TransportAnswer::Model, TransportAnswer::Model};
    std::map<long, TransportAnswer> answersAt_;
    std::map<long, std::optional<std::chrono::milliseconds>> disconnectsAt_;
    std::optional<Clock::time_point> reconnectAt_;
    std::atomic<long> transfers_{0};

    // A request left unanswered, while the host still waits for it. Only the serving thread
    // touches these.
    std::optional<usb_ctrlrequest> unanswered_;
    Clock::time_point unansweredSince_;

    UniqueFd ep0_;
    // Last, so that it stops before ep0 closes.
    std::jthread thread_;
};

// The Вирлок-18's USB identity, with the USB serial number given.
UsbIdentity virlokUsbIdentity(const std::string& serial);

}  // namespace virlok
