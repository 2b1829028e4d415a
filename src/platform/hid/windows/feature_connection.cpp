#include "platform/hid/windows/feature_connection.h"

#include <windows.h>
// Uses windows.h's types, so it comes after it.
#include <hidclass.h>

#include <optional>
#include <utility>

#include "platform/hid/windows/device_list.h"
#include "platform/hid/windows/feature_length.h"
#include "platform/hid/windows/feature_transfer.h"
#include "platform/hid/windows/held_devices.h"
#include "platform/hid/windows/hid_capabilities.h"
#include "platform/hid/windows/hid_dll.h"
#include "platform/hid/windows/share_modes.h"
#include "platform/hid/windows/win32_errors.h"
#include "platform/hid/windows/win32_text.h"
#include "platform/windows/unique_handle.h"

namespace virlok {

namespace {

constexpr int UnplugSettleLooks = 4;
constexpr DWORD UnplugSettleMs = 50;

// Asks the class driver, not the device: it keeps the attributes from when it took the device.
UsbIds idsThrough(HANDLE handle, const HidDeviceInfo& listed) {
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof(attributes);
    if (HidD_GetAttributes(handle, &attributes)) {
        return {attributes.VendorID, attributes.ProductID};
    }
    return {listed.vendorId, listed.productId};
}

class WindowsConnection final : public FeatureDevice {
public:
    WindowsConnection(UniqueHandle handle, int featureLength, const std::wstring& path, UsbIds ids,
                      std::string identity)
        : held_(path, ids),
          handle_(std::move(handle)),
          featureLength_(featureLength),
          path_(utf8FromWide(path)),
          identity_(std::move(identity)) {}

    int FeatureReportByteLength() override { return featureLength_; }

    TransferResult SetFeature(const std::uint8_t* report, std::size_t length) override {
        if (const auto refused = refusedTransfer(report, length, featureLength_)) {
            return *refused;
        }
        // The driver only reads the report; DeviceIoControl's parameter is not const all the
        // same.
        return checked(controlWithinLimit(
            handle_.get(), IOCTL_HID_SET_FEATURE, const_cast<std::uint8_t*>(report),
            static_cast<DWORD>(length), nullptr, 0, FeatureTransferLimit));
    }

    // The report ID goes in and the answer comes back in the same buffer. The count the driver
    // returns does not mean the same on every system (with the report ID byte or without), so
    // an answer shorter than the report cannot be told from a whole one: the bytes the device
    // did not send keep what the caller put there.
    TransferResult GetFeature(std::uint8_t* report, std::size_t length) override {
        if (const auto refused = refusedTransfer(report, length, featureLength_)) {
            return *refused;
        }
        return checked(controlWithinLimit(handle_.get(), IOCTL_HID_GET_FEATURE, report,
                                          static_cast<DWORD>(length), report,
                                          static_cast<DWORD>(length), FeatureTransferLimit));
    }

private:
    TransferResult checked(TransferResult result) const {
        return result.ok() ? result : failureGiven(result, openedDeviceAfter(result));
    }

    // Under Wine the transfer across an unplug fails with ERROR_GEN_FAILURE, which may come
    // before the device has left the list: the list is looked at again for a moment before
    // that failure is taken for a stall (what it means on Windows), which pays the short wait.
    OpenedDevice openedDeviceAfter(const TransferResult& failure) const {
        OpenedDevice opened = openedDevice();
        for (int look = 0; opened == OpenedDevice::Listed && look < UnplugSettleLooks &&
                           failure.systemError == ERROR_GEN_FAILURE;
             ++look) {
            Sleep(UnplugSettleMs);
            opened = openedDevice();
        }
        return opened;
    }

    // An unplug leaves whatever error the transfer met, so the list decides: a path no
    // longer listed, or listed for another plug-in, has lost the device that was opened. An
    // identity not read at the open proves nothing either way.
    OpenedDevice openedDevice() const {
        const std::optional<std::string> present = presentIdentity(path_);
        if (!present || (!identity_.empty() && *present != identity_)) {
            return OpenedDevice::Left;
        }
        return OpenedDevice::Listed;
    }

    // Declared before the handle, so that it goes after it: the device counts as held for as
    // long as the handle is open.
    HeldDevice held_;
    UniqueHandle handle_;
    int featureLength_;
    std::string path_;
    std::string identity_;
};

}  // namespace

std::unique_ptr<FeatureDevice> openFeatureConnection(const HidDeviceInfo& device,
                                                     OpenFailure& failure) {
    const std::wstring path = wideFromUtf8(device.path);
    // Overlapped, so that a transfer the device never answers can be given up.
    UniqueHandle handle(CreateFileW(path.c_str(), TransferAccess, TransferShareMode, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!handle) {
        failure = openFailureFrom(GetLastError());
        return nullptr;
    }
    failure = OpenFailure::None;
    const std::optional<HIDP_CAPS> capabilities = readCapabilities(handle.get());
    const int featureLength = capabilities ? capabilities->FeatureReportByteLength : 0;
    const UsbIds ids = idsThrough(handle.get(), device);
    // Read after the open, so that it names the plug-in this handle reaches. A device gone
    // already has no identity, which no later listing matches.
    std::string identity = presentIdentity(device.path).value_or(std::string());
    return std::make_unique<WindowsConnection>(std::move(handle), featureLength, path, ids,
                                               std::move(identity));
}

}  // namespace virlok
