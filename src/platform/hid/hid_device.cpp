/*
 * Feature transfers to one HID device go through a handle that is opened on first use and then
 * kept. Each call asks connection() for it; without one, a transfer takes its error from
 * unavailable(). Closing the handle is not final while the device is plugged in, as the next call
 * reopens it.
 */
#include "platform/hid/hid_device.h"

#include <utility>

namespace virlok {

HidDevice::HidDevice(HidBackend& backend, HidDeviceInfo info, std::uint64_t id)
    : backend_(backend), info_(std::move(info)), id_(id) {}

HidDevice::~HidDevice() = default;

FeatureDevice* HidDevice::connection() {
    // A failed open leaves connection_ null, so the next call tries again: a Busy device may open
    // later.
    if (!connection_ && pluggedIn_) {
        connection_ = backend_.open(info_, openFailure_);
    }
    return connection_.get();
}

int HidDevice::FeatureReportByteLength() {
    FeatureDevice* handle = connection();
    return handle ? handle->FeatureReportByteLength() : 0;
}

TransferResult HidDevice::SetFeature(const std::uint8_t* report, std::size_t length) {
    FeatureDevice* handle = connection();
    return handle ? handle->SetFeature(report, length) : unavailable();
}

TransferResult HidDevice::GetFeature(std::uint8_t* report, std::size_t length) {
    FeatureDevice* handle = connection();
    return handle ? handle->GetFeature(report, length) : unavailable();
}

TransferResult HidDevice::unavailable() const {
    // Checked first, since openFailure_ still holds the last open's outcome after an unplug, None
    // included.
    if (!pluggedIn_) {
        return {TransferError::Gone};
    }
    switch (openFailure_) {
        case OpenFailure::AccessDenied:
            return {TransferError::AccessDenied};
        case OpenFailure::Gone:
            return {TransferError::Gone};
        case OpenFailure::Busy:
            return {TransferError::Busy};
        // No handle yet no reason still has to fail the transfer.
        case OpenFailure::None:
        case OpenFailure::Other:
            break;
    }
    return {TransferError::Other};
}

void HidDevice::closeUnlessReserved() {
    if (!checkedOut_) {
        connection_.reset();
    }
}

void HidDevice::markUnplugged() {
    // With this false, connection() cannot reopen the handle dropped below.
    pluggedIn_ = false;
    reader_.reset();
    connection_.reset();
}

}  // namespace virlok
