#include "platform/hid/windows/feature_connection.h"

#include <optional>
#include <utility>

#include "platform/hid/windows/device_list.h"
#include "platform/hid/windows/feature_length.h"
#include "platform/hid/windows/hid_capabilities.h"
#include "platform/hid/windows/hid_dll.h"
#include "platform/hid/windows/share_modes.h"
#include "platform/hid/windows/win32_errors.h"
#include "platform/hid/windows/win32_text.h"
#include "platform/windows/unique_handle.h"

namespace virlok {

namespace {

class WindowsConnection final : public FeatureDevice {
public:
    WindowsConnection(UniqueHandle handle, int featureLength, std::string path,
                      std::string identity)
        : handle_(std::move(handle)),
          featureLength_(featureLength),
          path_(std::move(path)),
          identity_(std::move(identity)) {}

    int FeatureReportByteLength() override { return featureLength_; }

    TransferResult SetFeature(const std::uint8_t* report, std::size_t length) override {
        if (const auto refused = refusedTransfer(report, length, featureLength_)) {
            return *refused;
        }
        // HidD_SetFeature only reads the report; its parameter is not const all the same.
        if (HidD_SetFeature(handle_.get(), const_cast<std::uint8_t*>(report),
                            static_cast<ULONG>(length))) {
            return {};
        }
        return failure(GetLastError());
    }

    // hid.dll tells no count, so an answer shorter than the report cannot be told from a whole
    // one: the bytes the device did not send keep what the caller put there.
    TransferResult GetFeature(std::uint8_t* report, std::size_t length) override {
        if (const auto refused = refusedTransfer(report, length, featureLength_)) {
            return *refused;
        }
        if (HidD_GetFeature(handle_.get(), report, static_cast<ULONG>(length))) {
            return {};
        }
        return failure(GetLastError());
    }

private:
    // A device pulled out in the middle of a transfer leaves whatever error the transfer met
    // (ERROR_INVALID_HANDLE among them), so an error of no meaning of its own counts as the
    // device's loss once no present device is the one that was opened.
    TransferResult failure(DWORD error) const {
        TransferResult result = transferFailureFrom(error);
        if (result.error == TransferError::Other && openedDeviceLeft()) {
            result.error = TransferError::Gone;
        }
        return result;
    }

    // An unknown identity proves nothing either way.
    bool openedDeviceLeft() const {
        const std::optional<std::string> present = presentIdentity(path_);
        return !present || (!identity_.empty() && *present != identity_);
    }

    UniqueHandle handle_;
    int featureLength_;
    std::string path_;
    std::string identity_;
};

}  // namespace

std::unique_ptr<FeatureDevice> openFeatureConnection(const std::string& path,
                                                     OpenFailure& failure) {
    UniqueHandle handle(CreateFileW(wideFromUtf8(path).c_str(), TransferAccess, TransferShareMode,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle) {
        failure = openFailureFrom(GetLastError());
        return nullptr;
    }
    failure = OpenFailure::None;
    const std::optional<HIDP_CAPS> capabilities = readCapabilities(handle.get());
    const int featureLength = capabilities ? capabilities->FeatureReportByteLength : 0;
    // Read after the open, so that it names the plug-in this handle reaches.
    std::string identity = presentIdentity(path).value_or(std::string());
    return std::make_unique<WindowsConnection>(std::move(handle), featureLength, path,
                                               std::move(identity));
}

}  // namespace virlok
