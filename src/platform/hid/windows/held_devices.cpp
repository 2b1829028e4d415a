#include "platform/hid/windows/held_devices.h"

#include <mutex>
#include <unordered_map>

#include "platform/hid/windows/interface_path.h"

namespace virlok {

namespace {

struct Registry {
    std::mutex mutex;
    // A multimap, so that a handle opened before the last one of the same path closed does not
    // lose its entry when that one goes.
    std::unordered_multimap<std::wstring, UsbIds> held;
};

Registry& registry() {
    static Registry shared;
    return shared;
}

}  // namespace

HeldDevice::HeldDevice(std::wstring_view path, UsbIds ids) : key_(interfacePathKey(path)) {
    Registry& shared = registry();
    const std::lock_guard lock(shared.mutex);
    shared.held.emplace(key_, ids);
}

HeldDevice::~HeldDevice() {
    Registry& shared = registry();
    const std::lock_guard lock(shared.mutex);
    const auto found = shared.held.find(key_);
    if (found != shared.held.end()) {
        shared.held.erase(found);
    }
}

std::optional<UsbIds> heldDeviceIds(std::wstring_view path) {
    Registry& shared = registry();
    const std::lock_guard lock(shared.mutex);
    const auto found = shared.held.find(interfacePathKey(path));
    if (found == shared.held.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace virlok
