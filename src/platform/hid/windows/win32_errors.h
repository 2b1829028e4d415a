#pragma once

#include <windows.h>

#include "platform/hid/hid_backend.h"
#include "platform/hid/transfer_result.h"

namespace virlok {

// Why CreateFileW refused to open a device for transfers.
OpenFailure openFailureFrom(DWORD error);

// Why a feature transfer failed, from what GetLastError said; the Win32 code is kept as the
// system error. Other where the code alone does not tell: the connection then looks whether
// the device it opened is still there.
TransferResult transferFailureFrom(DWORD error);

}  // namespace virlok
