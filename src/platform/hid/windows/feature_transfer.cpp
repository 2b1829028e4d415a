#include "platform/hid/windows/feature_transfer.h"

#include "platform/hid/windows/win32_errors.h"

namespace virlok {

namespace {

TransferResult lastFailure() {
    return transferFailureFrom(GetLastError());
}

// A driver below that gives up on a silent device by itself does so after about the same time
// (Linux's uhid and usbhid, under Wine: 5 s), a little before or after the program would: a
// request that fails only within this much of the limit was not answered in time.
constexpr std::chrono::milliseconds GiveUpMargin{500};

TransferResult unanswered(std::chrono::milliseconds limit) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
    return {TransferError::TimedOut, 0, static_cast<int>(seconds.count())};
}

}  // namespace

TransferResult controlWithinLimit(HANDLE device, DWORD code, void* in, DWORD inLength, void* out,
                                  DWORD outLength, std::chrono::milliseconds limit) {
    // No event of its own: the handle itself is signalled when its request ends, and the
    // handle carries one request at a time. An event made and closed for every request costs
    // two more calls to the system per transfer, which under Wine are round trips to its server.
    OVERLAPPED overlapped{};
    DWORD moved = 0;
    const auto sent = std::chrono::steady_clock::now();
    const auto failedOfItself = [&] {
        const TransferResult failure = lastFailure();
        return std::chrono::steady_clock::now() - sent >= limit - GiveUpMargin ? unanswered(limit)
                                                                               : failure;
    };
    if (DeviceIoControl(device, code, in, inLength, out, outLength, nullptr, &overlapped)) {
        return {};
    }
    if (GetLastError() != ERROR_IO_PENDING) {
        return failedOfItself();
    }
    const DWORD waited = WaitForSingleObject(device, static_cast<DWORD>(limit.count()));
    if (waited == WAIT_OBJECT_0) {
        return GetOverlappedResult(device, &overlapped, &moved, FALSE) ? TransferResult{}
                                                                       : failedOfItself();
    }
    const DWORD waitError = GetLastError();
    CancelIoEx(device, &overlapped);
    // The driver writes into the buffers until the request has ended, however it ends.
    if (GetOverlappedResult(device, &overlapped, &moved, TRUE)) {
        return {};  // It ended well just before the cancel reached it.
    }
    if (waited != WAIT_TIMEOUT) {
        return transferFailureFrom(waitError);
    }
    // However the request ended once the time had run out (cancelled, or failed by a driver
    // that cannot cancel it and gave up on the device itself), the device did not answer in
    // time.
    return unanswered(limit);
}

}  // namespace virlok
