#include "platform/hid/hidapi/udev_monitor.h"

#include <QSocketNotifier>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/hid/hidapi/udev_api.h"

namespace virlok {

namespace {

struct DeviceUnref {
    void operator()(udev_device* device) const { udevApi()->deviceUnref(device); }
};

bool isArrivalOrRemoval(udev_device* device) {
    const char* action = udevApi()->deviceGetAction(device);
    if (action == nullptr) {
        return false;
    }
    const std::string_view name(action);
    return name == "add" || name == "remove";
}

}  // namespace

void UdevMonitor::UdevUnref::operator()(udev* context) const {
    udevApi()->unref(context);
}

void UdevMonitor::MonitorUnref::operator()(udev_monitor* monitor) const {
    udevApi()->monitorUnref(monitor);
}

std::unique_ptr<UdevMonitor> UdevMonitor::start(const char* subsystem,
                                                std::function<void()> onChange) {
    const UdevApi* api = udevApi();
    if (api == nullptr) {
        return nullptr;
    }
    std::unique_ptr<udev, UdevUnref> context(api->newContext());
    if (!context) {
        return nullptr;
    }
    // "udev" rather than "kernel": the events come after udev has set the node's permissions.
    std::unique_ptr<udev_monitor, MonitorUnref> monitor(
        api->monitorNewFromNetlink(context.get(), "udev"));
    if (!monitor ||
        api->monitorFilterAddMatchSubsystemDevtype(monitor.get(), subsystem, nullptr) < 0 ||
        api->monitorEnableReceiving(monitor.get()) < 0 || api->monitorGetFd(monitor.get()) < 0) {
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
      notifier_(std::make_unique<QSocketNotifier>(udevApi()->monitorGetFd(monitor_.get()),
                                                  QSocketNotifier::Read)) {
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { receivePending(); });
}

UdevMonitor::~UdevMonitor() = default;

void UdevMonitor::receivePending() {
    // The socket is non-blocking: take every queued event, or the notifier fires again at once.
    while (std::unique_ptr<udev_device, DeviceUnref> device{
        udevApi()->monitorReceiveDevice(monitor_.get())}) {
        if (isArrivalOrRemoval(device.get())) {
            onChange_();
        }
    }
}

}  // namespace virlok
