#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/kernel_transport.h"
#include "sim/virlok_device.h"

namespace virlok {

// What the kernel sees of a HID device: identifiers, name and report descriptor.
struct UhidIdentity {
    std::uint16_t bus = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string name;
    std::string serial;
    std::vector<std::uint8_t> reportDescriptor;
};

// A HID device on the real kernel HID stack through /dev/uhid. Every feature report the kernel
// sets or gets goes to `model` (nullptr: a device that has no feature reports, a keyboard),
// answered on a thread of this object's own. The kernel's node for it comes and goes with
// plug() and unplug(); the /dev/uhid handle stays open for the object's life.
class UhidDevice {
public:
    // Throws Error when /dev/uhid cannot be opened.
    UhidDevice(UhidIdentity identity, std::shared_ptr<VirlokDevice> model);
    ~UhidDevice();
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    void plug();
    void unplug();
    bool plugged() const;
    // Unplugs by itself once `transfers` more feature transfers are answered.
    void unplugAfter(int transfers);
    void sendInputReport(const std::vector<std::uint8_t>& report);
    void setAnswer(TransportAnswer answer);
    // Feature transfers answered since the object was made.
    long transfers() const;

private:
    void serve(const std::stop_token& stop);
    void answerGet(std::uint32_t id);
    void answerSet(std::uint32_t id, const std::uint8_t* data, std::size_t size);
    void countTransfer();
    void write(const void* event);

    UhidIdentity identity_;
    std::shared_ptr<VirlokDevice> model_;
    int fd_ = -1;
    mutable std::mutex mutex_;
    bool plugged_ = false;
    int transfersBeforeUnplug_ = -1;
    std::atomic<TransportAnswer> answer_{TransportAnswer::Model};
    std::atomic<long> transfers_{0};
    // Last, so that it stops before the handle closes.
    std::jthread thread_;
};

// The bus type the Вирлок-18 is announced on: USB, as the real one. hidapi 0.13.1 lists a
// BUS_USB hidraw device also when it has no USB parent, as a uhid device never has.
std::uint16_t virlokUhidBus();
UhidIdentity virlokIdentity();
UhidIdentity keyboardIdentity();

}  // namespace virlok
