#pragma once

#include <windows.h>

#include "platform/hid/windows/arrival_ledger.h"

namespace virlok {

// Records in the ledger the HID interface that a WM_DEVICECHANGE notice (`event`, with `data`
// its lParam) says has arrived or been removed. Anything else, a notice without data or one
// that names no interface among them, records nothing.
void recordDeviceNotice(ArrivalLedger& ledger, WPARAM event, LPARAM data);

}  // namespace virlok
