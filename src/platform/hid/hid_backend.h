#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/hid/feature_device.h"

namespace virlok {

// One HID device as the system lists it. A node's path can pass to another device between two
// scans, so a device is known by its path together with the kernel's identity of the device
// behind it (where the backend knows one) and its vendor and product.
struct HidDeviceInfo {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string productName;
    // The kernel's name of the device behind the node, new for every plug-in (hidraw: the HID
    // device's sysfs name, bus:vendor:product.instance); empty when unknown.
    std::string identity;
};

// The node or interface path of a device, from its deviceKey().
inline std::string nodeOfKey(const std::string& key) {
    return key.substr(0, key.find('\n'));
}

// Whether the system named the device's vendor or product; 0:0 is no USB identity.
inline bool isIdentified(const HidDeviceInfo& device) {
    return device.vendorId != 0 || device.productId != 0;
}

// What tells one plugged-in device from any other, now or later.
inline std::string deviceKey(const HidDeviceInfo& device) {
    return device.path + '\n' + device.identity + '\n' + std::to_string(device.vendorId) + ':' +
           std::to_string(device.productId);
}

enum class OpenFailure {
    None,
    AccessDenied,
    Gone,
    // Another handle has the device open for feature transfers: another program's, of
    // whichever user, or one of this program's own.
    Busy,
    Other,
};

// A running reader of input reports. Its destructor stops the reader and waits for it, so no
// callback runs after the object is gone.
class HidInputReader {
public:
    virtual ~HidInputReader() = default;
};

// Called on the reader's own thread for every input report.
using InputReportHandler = std::function<void(std::vector<std::uint8_t> report)>;

// The system's HID devices. The controller (hid_controller.h) does everything else on top of
// this, the same way for every backend.
class HidBackend {
public:
    virtual ~HidBackend() = default;

    // The devices present now, in the system's order.
    virtual std::vector<HidDeviceInfo> presentDevices() = 0;

    // Opens the device for feature transfers: a handle closed by its destructor; nullptr and
    // the reason when that fails. While the handle lives, no other handle of this or another
    // process opens the device (OpenFailure::Busy), where the backend can tell.
    virtual std::unique_ptr<FeatureDevice> open(const HidDeviceInfo& device,
                                                OpenFailure& failure) = 0;

    // Starts reading input reports on a thread of the reader's own, with a handle of its own;
    // nullptr when the device cannot be opened for reading.
    virtual std::unique_ptr<HidInputReader> startReading(const HidDeviceInfo& device,
                                                         InputReportHandler onReport) = 0;

    // Asks to be told, on the event thread, whenever the set of devices may have changed.
    // Returns false when the backend cannot watch; the program then sees only the start-up scan.
    virtual bool watch(std::function<void()> onChange) = 0;
    // Takes what the watch was told since, without the event loop, and tells each change to
    // watch's onChange now: for a thread that stays in one long task (an update) and must still
    // hear of a device going or coming between two of its steps.
    virtual void takeWatchNotices() {}

    // Whether the devices are simulated ones, which may be given the placeholder image.
    virtual bool simulated() const { return false; }
};

// The system's HID devices; which backend this is is chosen by the build.
std::unique_ptr<HidBackend> makeSystemHidBackend();

}  // namespace virlok
