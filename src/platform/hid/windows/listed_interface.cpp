/*
 * Turns the system's listing into the program's device records. The paths of the whole listing go
 * to the ledger in one call; each entry is then joined with the arrival count at its own index,
 * which becomes part of its identity, and with the vendor and product from the first source that
 * names both.
 */
#include "platform/hid/windows/listed_interface.h"

#include "platform/hid/windows/held_devices.h"
#include "platform/hid/windows/usb_ids.h"
#include "platform/hid/windows/win32_text.h"

namespace virlok {

namespace {

// A source that names only one of the two numbers counts as naming none, and the search goes on to
// the next.
std::optional<UsbIds> knownIds(const ListedInterface& listed) {
    for (const std::wstring& hardwareId : listed.hardwareIds) {
        if (const std::optional<UsbIds> ids = usbIdsIn(hardwareId)) {
            return ids;
        }
    }
    if (const std::optional<UsbIds> ids = usbIdsIn(listed.path)) {
        return ids;
    }
    return heldDeviceIds(listed.path);
}

// The instance ID names the device node, which a device plugged back in may get again; the
// arrival date, where the system keeps one, and the arrival count tell the plug-ins apart.
std::string identityOf(const ListedInterface& listed, std::uint64_t arrivals) {
    // Instance ID X, arrival date 5 and count 2 give "X@5#2"; without a date, "X#2".
    std::string identity = listed.instanceId;
    if (listed.arrivedAt) {
        identity += '@' + std::to_string(*listed.arrivedAt);
    }
    return identity + '#' + std::to_string(arrivals);
}

}  // namespace

std::vector<HidDeviceInfo> describeListed(const std::vector<ListedInterface>& listed,
                                          ArrivalLedger& ledger, std::uint64_t listingStart) {
    std::vector<std::wstring> paths;
    paths.reserve(listed.size());
    for (const ListedInterface& entry : listed) {
        paths.push_back(entry.path);
    }
    // The loop below relies on one count per path, in the order of `paths`.
    const std::vector<std::uint64_t> arrivals = ledger.listed(listingStart, paths);

    std::vector<HidDeviceInfo> devices;
    devices.reserve(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        HidDeviceInfo device;
        device.path = utf8FromWide(listed[i].path);
        device.identity = identityOf(listed[i], arrivals[i]);
        if (const std::optional<UsbIds> ids = knownIds(listed[i])) {
            device.vendorId = ids->vendorId;
            device.productId = ids->productId;
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

}  // namespace virlok
