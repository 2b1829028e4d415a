#include "platform/hid/windows/device_list.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <utility>

#include "platform/hid/windows/share_modes.h"
#include "platform/hid/windows/win32_objects.h"
#include "platform/hid/windows/win32_text.h"
#include "platform/windows/unique_handle.h"

namespace virlok {

namespace {

// DEVPKEY_Device_LastArrivalDate, spelled out: devpkey.h only declares it.
constexpr DEVPROPKEY LastArrivalDate{
    {0x83da6326, 0x97a6, 0x4088, {0x94, 0x53, 0xa1, 0x92, 0x3f, 0x57, 0x3b, 0x29}}, 102};

// USB string descriptors hold at most 126 characters; one more stays the terminator.
constexpr std::size_t ProductNameCapacity = 127;

struct PresentInterface {
    std::wstring path;
    std::string identity;
};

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

// The device instance ID names the device node, not the plug-in: a device plugged back into
// the same port (or one with a serial number, into any port) gets the same ID again; another
// device, or one without a serial number in another port, gets another. Windows 8 and later stamp
// the node with the time it last arrived, which is new for every plug-in and tells a device pulled
// out and plugged back between two scans from the one that was opened. Where the stamp is missing
// (Wine), such a quick re-plug passes for the same plug-in.
std::string identityOf(HDEVINFO set, SP_DEVINFO_DATA& node) {
    std::string identity = instanceId(set, node);
    if (identity.empty()) {
        return {};
    }
    DEVPROPTYPE type = DEVPROP_TYPE_EMPTY;
    FILETIME arrived{};
    if (SetupDiGetDevicePropertyW(set, &node, &LastArrivalDate, &type,
                                  reinterpret_cast<PBYTE>(&arrived), sizeof(arrived), nullptr, 0) &&
        type == DEVPROP_TYPE_FILETIME) {
        const std::uint64_t ticks =
            (std::uint64_t{arrived.dwHighDateTime} << 32) | arrived.dwLowDateTime;
        identity += '@' + std::to_string(ticks);
    }
    return identity;
}

std::vector<PresentInterface> presentInterfaces() {
    GUID hidClass = hidInterfaceClass();
    const HDEVINFO listed =
        SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (listed == INVALID_HANDLE_VALUE) {
        return {};
    }
    const UniqueDeviceInfoList set(listed);
    std::vector<PresentInterface> found;
    SP_DEVICE_INTERFACE_DATA deviceInterface{};
    deviceInterface.cbSize = sizeof(deviceInterface);
    for (DWORD index = 0;
         SetupDiEnumDeviceInterfaces(set.get(), nullptr, &hidClass, index, &deviceInterface);
         ++index) {
        SP_DEVINFO_DATA node{};
        node.cbSize = sizeof(node);
        std::wstring path = interfacePath(set.get(), deviceInterface, node);
        if (!path.empty()) {
            found.push_back({std::move(path), identityOf(set.get(), node)});
        }
    }
    return found;
}

// A device that does not open even for no access stays unidentified; the controller decides
// what to make of it.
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
    std::array<wchar_t, ProductNameCapacity + 1> name{};
    if (HidD_GetProductString(handle.get(), name.data(),
                              static_cast<ULONG>(ProductNameCapacity * sizeof(wchar_t)))) {
        device.productName = utf8FromWide(name.data());
    }
}

}  // namespace

std::vector<HidDeviceInfo> presentHidDevices() {
    std::vector<HidDeviceInfo> devices;
    for (PresentInterface& present : presentInterfaces()) {
        HidDeviceInfo device;
        device.path = utf8FromWide(present.path);
        device.identity = std::move(present.identity);
        readAttributes(present.path, device);
        devices.push_back(std::move(device));
    }
    return devices;
}

std::optional<std::string> presentIdentity(const std::string& path) {
    const std::wstring wanted = wideFromUtf8(path);
    for (PresentInterface& present : presentInterfaces()) {
        // Device paths are names in the object manager, where case does not count.
        if (CompareStringOrdinal(present.path.c_str(), -1, wanted.c_str(), -1, TRUE) ==
            CSTR_EQUAL) {
            return std::move(present.identity);
        }
    }
    return std::nullopt;
}

}  // namespace virlok
