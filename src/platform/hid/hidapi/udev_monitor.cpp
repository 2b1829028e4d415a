/*
 * Turns udev's events for one subsystem into calls of a plain callback on the Qt event loop.
 * start() makes the context and a filtered monitor, and the constructor ties the monitor's
 * descriptor to a socket notifier. When the socket is readable, receivePending() empties the queue
 * and calls onChange_ for each add or remove. The callback is not told which device changed, so
 * its owner must look for itself.
 */
#include "platform/hid/hidapi/udev_monitor.h"

#include <libudev.h>

#include <QSocketNotifier>
#include <memory>
#include <string_view>
#include <utility>

namespace virlok {

namespace {

struct DeviceUnref {
    void operator()(udev_device* device) const { udev_device_unref(device); }
};

bool isArrivalOrRemoval(udev_device* device) {
    const char* action = udev_device_get_action(device);
    if (action == nullptr) {
        return false;
    }
    // Other actions, such as change or bind, are taken off the queue but not told.
    const std::string_view name(action);
    return name == "add" || name == "remove";
}

}  // namespace

void UdevMonitor::UdevUnref::operator()(udev* context) const {
    udev_unref(context);
}

void UdevMonitor::MonitorUnref::operator()(udev_monitor* monitor) const {
    udev_monitor_unref(monitor);
}

std::unique_ptr<UdevMonitor> UdevMonitor::start(const char* subsystem,
                                                std::function<void()> onChange) {
    std::unique_ptr<udev, UdevUnref> context(udev_new());
    if (!context) {
        return nullptr;
    }
    // "udev" rather than "kernel": the events come after udev has set the node's permissions.
    std::unique_ptr<udev_monitor, MonitorUnref> monitor(
        udev_monitor_new_from_netlink(context.get(), "udev"));
    // The filter goes in before receiving is enabled, so that events of other subsystems are not
    // queued. On failure the two owners release what was made, the monitor before its context.
    if (!monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), subsystem, nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0 ||
        udev_monitor_get_fd(monitor.get()) < 0) {
        return nullptr;
    }
    return std::unique_ptr<UdevMonitor>(
        new UdevMonitor(std::move(context), std::move(monitor), std::move(onChange)));
}

UdevMonitor::UdevMonitor(std::unique_ptr<udev, UdevUnref> context,
                         std::unique_ptr<udev_monitor, MonitorUnref> monitor,
                         std::function<void()> onChange)
    : context_(std::move(context)),
      monitor_(std::move(monitor)),
      onChange_(std::move(onChange)),
      notifier_(std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor_.get()),
                                                  QSocketNotifier::Read)) {
    // The notifier is also the connection's context object, so the connection ends with it and the
    // captured `this` is not called afterwards.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { receivePending(); });
}

UdevMonitor::~UdevMonitor() = default;

void UdevMonitor::receivePending() {
    // The socket is non-blocking: take every queued event, or the notifier fires again at once.
    while (std::unique_ptr<udev_device, DeviceUnref> device{
        udev_monitor_receive_device(monitor_.get())}) {
        if (isArrivalOrRemoval(device.get())) {
            onChange_();
        }
    }
}

}  // namespace virlok
