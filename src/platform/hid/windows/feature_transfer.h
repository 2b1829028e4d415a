#pragma once

#include <windows.h>

#include <chrono>

#include "platform/hid/transfer_result.h"

namespace virlok {

// How long one feature transfer may take before the program gives up on the device: the time
// usbhid gives a control transfer on Linux, so that both systems say the same.
inline constexpr std::chrono::seconds FeatureTransferLimit{5};

// Sends the control request `code` through `device`, a handle opened for overlapped I/O with no
// other request pending on it, and waits at most `limit` for it. A request still pending then
// is cancelled, and waited for until it has ended, so that its buffers may go once this
// returns; it fails as TimedOut, naming the whole seconds waited. Other failures carry the Win32
// error in the program's terms.
TransferResult controlWithinLimit(HANDLE device, DWORD code, void* in, DWORD inLength, void* out,
                                  DWORD outLength, std::chrono::milliseconds limit);

}  // namespace virlok
