#include "platform/hid/windows/device_list.h"

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <utility>

#include "platform/hid/windows/arrival_ledger.h"
#include "platform/hid/windows/interface_path.h"
#include "platform/hid/windows/listed_interface.h"
#include "platform/hid/windows/share_modes.h"
#include "platform/hid/windows/usb_ids.h"
#include "platform/hid/windows/win32_objects.h"
#include "platform/hid/windows/win32_text.h"
#include "platform/windows/unique_handle.h"

namespace virlok {

namespace {

// DEVPKEY_Device_LastArrivalDate, spelled out: devpkey.h only declares it.
constexpr DEVPROPKEY LastArrivalDate{
    {0x83da6326, 0x97a6, 0x4088, {0x94, 0x53, 0xa1, 0x92, 0x3f, 0x57, 0x3b, 0x29}}, 102};

GUID hidInterfaceClass() {
    GUID hidClass{};
    HidD_GetHidGuid(&hidClass);
    return hidClass;
}

// Also fills in the device node behind the interface.
std::wstring interfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& deviceInterface,
                           SP_DEVINFO_DATA& node) {
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &deviceInterface, nullptr, 0, &required, nullptr);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        return {};
    }
    // new[] aligns the block for any type, as the detail's leading DWORD needs.
    const auto buffer = std::make_unique<std::byte[]>(required);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.get());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &deviceInterface, detail, required, nullptr,
                                          &node)) {
        return {};
    }
    return detail->DevicePath;
}

std::string instanceId(HDEVINFO set, SP_DEVINFO_DATA& node) {
    DWORD required = 0;
    SetupDiGetDeviceInstanceIdW(set, &node, nullptr, 0, &required);
    if (required == 0) {
        return {};
    }
    std::wstring id(required, L'\0');
    if (!SetupDiGetDeviceInstanceIdW(set, &node, id.data(), required, nullptr)) {
        return {};
    }
    id.resize(std::wcslen(id.c_str()));
    return utf8FromWide(id);
}

// Windows 8 and later stamp the node with the time it last arrived, new for every plug-in;
// Wine does not.
std::optional<std::uint64_t> lastArrival(HDEVINFO set, SP_DEVINFO_DATA& node) {
    DEVPROPTYPE type = DEVPROP_TYPE_EMPTY;
    FILETIME arrived{};
    if (!SetupDiGetDevicePropertyW(set, &node, &LastArrivalDate, &type,
                                   reinterpret_cast<PBYTE>(&arrived), sizeof(arrived), nullptr,
                                   0) ||
        type != DEVPROP_TYPE_FILETIME) {
        return std::nullopt;
    }
    return (std::uint64_t{arrived.dwHighDateTime} << 32) | arrived.dwLowDateTime;
}

// The system's record, which names vendor and product without a word to the device.
std::vector<std::wstring> hardwareIds(HDEVINFO set, SP_DEVINFO_DATA& node) {
    DWORD type = 0;
    DWORD required = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &node, SPDRP_HARDWAREID, &type, nullptr, 0, &required);
    if (required == 0) {
        return {};
    }
    // Room for two more terminators than the value claims, which it may lack.
    std::wstring block(required / sizeof(wchar_t) + 2, L'\0');
    if (!SetupDiGetDeviceRegistryPropertyW(set, &node, SPDRP_HARDWAREID, &type,
                                           reinterpret_cast<PBYTE>(block.data()), required,
                                           nullptr) ||
        type != REG_MULTI_SZ) {
        return {};
    }
    return multiStringEntries(block);
}

std::vector<ListedInterface> listInterfaces() {
    GUID hidClass = hidInterfaceClass();
    const HDEVINFO listed =
        SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (listed == INVALID_HANDLE_VALUE) {
        return {};
    }
    const UniqueDeviceInfoList set(listed);
    std::vector<ListedInterface> found;
    SP_DEVICE_INTERFACE_DATA deviceInterface{};
    deviceInterface.cbSize = sizeof(deviceInterface);
    for (DWORD index = 0;
         SetupDiEnumDeviceInterfaces(set.get(), nullptr, &hidClass, index, &deviceInterface);
         ++index) {
        SP_DEVINFO_DATA node{};
        node.cbSize = sizeof(node);
        std::wstring path = interfacePath(set.get(), deviceInterface, node);
        if (!path.empty()) {
            found.push_back({std::move(path), instanceId(set.get(), node),
                             lastArrival(set.get(), node), hardwareIds(set.get(), node)});
        }
    }
    return found;
}

struct Listing {
    std::vector<ListedInterface> interfaces;
    std::vector<HidDeviceInfo> devices;
};

Listing presentInterfaces() {
    ArrivalLedger& ledger = processArrivals();
    const std::uint64_t start = ledger.listingStarts();
    Listing listing;
    listing.interfaces = listInterfaces();
    listing.devices = describeListed(listing.interfaces, ledger, start);
    return listing;
}

// For a device whose IDs the system's records do not name (Bluetooth, I2C): opened for no
// access, past every share mode, and asked only what the class driver keeps. One that does not
// open stays unidentified; the controller decides what to make of it.
void readAttributes(const std::wstring& path, HidDeviceInfo& device) {
    const UniqueHandle handle(
        CreateFileW(path.c_str(), QueryAccess, QueryShareMode, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle) {
        return;
    }
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof(attributes);
    if (HidD_GetAttributes(handle.get(), &attributes)) {
        device.vendorId = attributes.VendorID;
        device.productId = attributes.ProductID;
    }
}

}  // namespace

std::vector<HidDeviceInfo> presentHidDevices() {
    Listing listing = presentInterfaces();
    for (std::size_t i = 0; i < listing.devices.size(); ++i) {
        if (!isIdentified(listing.devices[i])) {
            readAttributes(listing.interfaces[i].path, listing.devices[i]);
        }
    }
    return std::move(listing.devices);
}

std::optional<std::string> presentIdentity(const std::string& path) {
    const std::wstring wanted = interfacePathKey(wideFromUtf8(path));
    Listing listing = presentInterfaces();
    for (std::size_t i = 0; i < listing.devices.size(); ++i) {
        if (interfacePathKey(listing.interfaces[i].path) == wanted) {
            return std::move(listing.devices[i].identity);
        }
    }
    return std::nullopt;
}

}  // namespace virlok
