#pragma once

#include <libudev.h>

namespace virlok {

// The libudev functions the device monitor calls, loaded with the monitor rather than by the
// loader at every start: the monitor starts with the session, after the window's first paint.
struct UdevApi {
    decltype(&udev_new) newContext;
    decltype(&udev_unref) unref;
    decltype(&udev_monitor_new_from_netlink) monitorNewFromNetlink;
    decltype(&udev_monitor_filter_add_match_subsystem_devtype)
        monitorFilterAddMatchSubsystemDevtype;
    decltype(&udev_monitor_enable_receiving) monitorEnableReceiving;
    decltype(&udev_monitor_get_fd) monitorGetFd;
    decltype(&udev_monitor_receive_device) monitorReceiveDevice;
    decltype(&udev_monitor_unref) monitorUnref;
    decltype(&udev_device_get_action) deviceGetAction;
    decltype(&udev_device_unref) deviceUnref;
};

// libudev's functions, loaded once for the whole program; nullptr where libudev is not
// installed, which leaves the program without a monitor, as without udev.
const UdevApi* udevApi();

}  // namespace virlok
