#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace virlok {

// One HID device as the system lists it. The path identifies it while it stays plugged in.
struct HidDeviceInfo {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string productName;
    // The kernel's name for this plug-in of the device: a device plugged in again may get the
    // same path but never the same instance. Empty where the backend cannot tell.
    std::string instance = {};
};

enum class OpenFailure { None, AccessDenied, Gone, Other };

// An open handle of one device, closed by its destructor.
class HidConnection {
public:
    virtual ~HidConnection() = default;
    // Feature report length in bytes, the report ID byte included; 0 when unknown.
    virtual int featureReportLength() = 0;
    virtual bool setFeature(const std::uint8_t* report, std::size_t length) = 0;
    virtual bool getFeature(std::uint8_t* report, std::size_t length) = 0;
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

    // Opens the device for feature transfers; nullptr and the reason when that fails.
    virtual std::unique_ptr<HidConnection> open(const HidDeviceInfo& device,
                                                OpenFailure& failure) = 0;

    // Starts reading input reports on a thread of the reader's own, with a handle of its own;
    // nullptr when the device cannot be opened for reading.
    virtual std::unique_ptr<HidInputReader> startReading(const HidDeviceInfo& device,
                                                         InputReportHandler onReport) = 0;

    // Asks to be told, on the event thread, whenever the set of devices may have changed.
    // Returns false when the backend cannot watch; the program then sees only the start-up scan.
    virtual bool watch(std::function<void()> onChange) = 0;
};

// The system's HID devices; which backend this is is chosen by the build.
std::unique_ptr<HidBackend> makeSystemHidBackend();

}  // namespace virlok
