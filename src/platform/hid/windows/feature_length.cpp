#include "platform/hid/windows/feature_length.h"

#include <windows.h>

namespace virlok {

// hid.dll tells no count of the bytes it moved: a buffer of another length than the device's
// feature report could come back partly as it was and pass for the answer. So only the
// report's own length goes through, and a device whose length is unknown gets no transfer.
std::optional<TransferResult> refusedTransfer(const std::uint8_t* report, std::size_t length,
                                              int featureLength) {
    if (report == nullptr || length == 0) {
        return TransferResult{TransferError::Other, ERROR_INVALID_PARAMETER};
    }
    if (featureLength <= 0 || length != static_cast<std::size_t>(featureLength)) {
        return TransferResult{TransferError::NoSuchReport};
    }
    return std::nullopt;
}

}  // namespace virlok
