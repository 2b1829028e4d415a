// libudev loaded by the dynamic linker when the device monitor first starts, from the system's
// library path.

#include "platform/hid/hidapi/udev_api.h"
#include "platform/system_library.h"

namespace virlok {

namespace {

UdevApi load() {
    // Debian's libudev1 by its ABI.
    const SystemLibrary library("libudev.so.1");
    UdevApi api{};
    library.take("udev_new", api.newContext);
    library.take("udev_unref", api.unref);
    library.take("udev_monitor_new_from_netlink", api.monitorNewFromNetlink);
    library.take("udev_monitor_filter_add_match_subsystem_devtype",
                 api.monitorFilterAddMatchSubsystemDevtype);
    library.take("udev_monitor_enable_receiving", api.monitorEnableReceiving);
    library.take("udev_monitor_get_fd", api.monitorGetFd);
    library.take("udev_monitor_receive_device", api.monitorReceiveDevice);
    library.take("udev_monitor_unref", api.monitorUnref);
    library.take("udev_device_get_action", api.deviceGetAction);
    library.take("udev_device_unref", api.deviceUnref);
    return api;
}

}  // namespace

const UdevApi* udevApi() {
    // A failed load throws out of the initialisation, which the next call tries again.
    try {
        static const UdevApi api = load();
        return &api;
    } catch (const SystemLibraryMissing&) {
        return nullptr;
    }
}

}  // namespace virlok
