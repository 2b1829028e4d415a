#include "platform/hid/windows/win32_errors.h"

namespace virlok {

OpenFailure openFailureFrom(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
            return OpenFailure::AccessDenied;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DEVICE_NOT_CONNECTED:
            return OpenFailure::Gone;
        // Another handle that may write holds the device (share_modes.h).
        case ERROR_SHARING_VIOLATION:
            return OpenFailure::Busy;
        default:
            return OpenFailure::Other;
    }
}

TransferResult transferFailureFrom(DWORD error) {
    const auto code = static_cast<int>(error);
    switch (error) {
        // A handle whose device was pulled out fails with one of these.
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_BAD_COMMAND:
            return {TransferError::Gone, code};
        // Windows does not say how long the USB stack waited, so no time is named.
        case ERROR_SEM_TIMEOUT:
        case ERROR_TIMEOUT:
            return {TransferError::TimedOut, code};
        // A control transfer the device answers with a stall completes as STATUS_UNSUCCESSFUL,
        // which Win32 reports as ERROR_GEN_FAILURE.
        case ERROR_GEN_FAILURE:
            return {TransferError::Stalled, code};
        case ERROR_ACCESS_DENIED:
            return {TransferError::AccessDenied, code};
        default:
            return {TransferError::Other, code};
    }
}

TransferResult failureGiven(TransferResult failure, OpenedDevice opened) {
    if (failure.failed() && opened == OpenedDevice::Left) {
        return {TransferError::Gone, failure.systemError};
    }
    return failure;
}

}  // namespace virlok
