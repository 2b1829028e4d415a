#pragma once

#include <string>
#include <system_error>

namespace virlok {

// Why a feature transfer failed, as far as the system lets us tell.
enum class TransferError {
    None,
    // The device was unplugged, or its node now belongs to another plug-in.
    Gone,
    // The device did not answer in the time the transport gives it.
    TimedOut,
    // The device refused the request (a USB stall).
    Stalled,
    // Fewer bytes went through than the report has.
    Short,
    AccessDenied,
    // Another handle, of this program or another, has the device open for transfers.
    Busy,
    // The device has no feature report of the length asked for, or its length could not be
    // read: nothing was transferred.
    NoSuchReport,
    Other,
};

// The result of one feature transfer: success, or why it failed.
struct TransferResult {
    TransferError error = TransferError::None;
    // The system's error number (errno; on Windows, GetLastError's), where the failure came
    // from the system; 0 otherwise.
    int systemError = 0;
    // How long the transport waited for the device before it gave up, where that is known for
    // certain (usbhid's control transfers: 5 s); 0 when it is not.
    int waitedSeconds = 0;

    bool ok() const { return error == TransferError::None; }
    bool failed() const { return !ok(); }
    bool operator==(const TransferResult&) const = default;
};

// Why the transfer failed, in the program's words, for a message that names it; empty on
// success. The system's own text is added only where the program has no words of its own.
inline std::string transferFailureText(const TransferResult& result) {
    switch (result.error) {
        case TransferError::None:
            return {};
        case TransferError::Gone:
            return "устройство отключено";
        case TransferError::TimedOut:
            return result.waitedSeconds > 0
                       ? "устройство не ответило за " + std::to_string(result.waitedSeconds) + " с"
                       : "устройство не ответило вовремя";
        case TransferError::Stalled:
            return "устройство отвергло запрос";
        case TransferError::Short:
            return "отчёт передан не полностью";
        case TransferError::AccessDenied:
            return "нет доступа к устройству";
        case TransferError::Busy:
            return "устройство занято другой программой";
        case TransferError::NoSuchReport:
            return "у устройства нет отчёта нужной длины";
        case TransferError::Other:
            break;
    }
    return result.systemError != 0
               ? "сбой обмена: " + std::system_category().message(result.systemError)
               : "сбой обмена с устройством";
}

}  // namespace virlok
