#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/hid_backend.h"
#include "platform/hid/windows/arrival_ledger.h"

namespace virlok {

// A HID interface as SetupAPI lists it, read from the system's records of its device node:
// nothing here asks the device.
struct ListedInterface {
    std::wstring path;
    // UTF-8; empty when the system did not tell it.
    std::string instanceId;
    // DEVPKEY_Device_LastArrivalDate in FILETIME ticks, where the system keeps it (Windows 8 and
    // later; not Wine).
    std::optional<std::uint64_t> arrivedAt;
    // SPDRP_HARDWAREID, the most specific first.
    std::vector<std::wstring> hardwareIds;
};

// The listed interfaces as the program knows them without opening one, in the listing's order:
// path; identity, new for every arrival (the ledger records the listing begun at
// `listingStart`); vendor and product where the hardware IDs or the path name them or where this
// process holds the device (held_devices.h), 0:0 otherwise. No product name: on Windows only a
// request to the device reads one.
std::vector<HidDeviceInfo> describeListed(const std::vector<ListedInterface>& listed,
                                          ArrivalLedger& ledger, std::uint64_t listingStart);

}  // namespace virlok
