#pragma once

#include <cstdint>
#include <memory>

#include "platform/hid/feature_device.h"
#include "platform/hid/hid_backend.h"

namespace virlok {

class HidController;

// A device object: one per HID device in the controller's list, created, owned and disposed
// of by the controller. The program keeps at most a non-owning pointer to one.
class HidDevice final : public FeatureDevice {
public:
    HidDevice(HidBackend& backend, HidDeviceInfo info, std::uint64_t id);
    ~HidDevice() override;
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    const HidDeviceInfo& info() const { return info_; }
    std::uint64_t id() const { return id_; }
    std::uint16_t VendorID() const { return info_.vendorId; }
    std::uint16_t ProductID() const { return info_.productId; }
    bool isPluggedIn() const { return pluggedIn_; }
    bool isCheckedOut() const { return checkedOut_; }
    // Why the device could not be opened the last time that was tried; None after a success.
    OpenFailure openFailure() const { return openFailure_; }
    // How often CheckOut found this plug-in refusing to be opened.
    int refusedCheckOuts() const { return refusedCheckOuts_; }

    // Capabilities, read through an open handle; 0 when the device cannot be opened.
    int FeatureReportByteLength() override;
    // Without a handle a transfer fails with why there is none: the unplug, or the open's
    // failure.
    TransferResult SetFeature(const std::uint8_t* report, std::size_t length) override;
    TransferResult GetFeature(std::uint8_t* report, std::size_t length) override;

private:
    friend class HidController;

    // Opens the handle for transfers when the device may be used and is not open yet.
    FeatureDevice* connection();
    TransferResult unavailable() const;
    void closeUnlessReserved();
    void markUnplugged();

    HidBackend& backend_;
    HidDeviceInfo info_;
    std::uint64_t id_;
    std::unique_ptr<FeatureDevice> connection_;
    std::unique_ptr<HidInputReader> reader_;
    OpenFailure openFailure_ = OpenFailure::None;
    int refusedCheckOuts_ = 0;
    bool pluggedIn_ = true;
    bool checkedOut_ = false;
};

}  // namespace virlok
