#pragma once

#include <windows.h>

#include "platform/hid/hid_backend.h"
#include "platform/hid/transfer_result.h"

namespace virlok {

// Why CreateFileW refused to open a device for transfers.
OpenFailure openFailureFrom(DWORD error);

// Why a feature transfer failed, from what GetLastError said; the Win32 code is kept as the
// system error. The code alone does not tell a pulled device: the connection then looks
// whether the device it opened is still there (failureGiven).
TransferResult transferFailureFrom(DWORD error);

// Whether the device that a connection opened is still listed at its path as the same plug-in.
enum class OpenedDevice { Listed, Left };

// A failed transfer once it is known whether the opened device is still listed: one that has
// left is gone, whatever the error its transfers met. Under Wine the transfer across an unplug
// fails with ERROR_GEN_FAILURE, later ones with ERROR_ACCESS_DENIED; the Win32 code is kept.
TransferResult failureGiven(TransferResult failure, OpenedDevice opened);

}  // namespace virlok
