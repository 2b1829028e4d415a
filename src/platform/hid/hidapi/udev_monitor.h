#pragma once

#include <functional>
#include <memory>

struct udev;
struct udev_monitor;

class QSocketNotifier;

namespace virlok {

// Tells, on the thread that started it, of every device of one subsystem that is added or
// removed. Lives on a thread with a Qt event loop (the event thread).
class UdevMonitor {
public:
    // nullptr when udev is unavailable.
    static std::unique_ptr<UdevMonitor> start(const char* subsystem,
                                              std::function<void()> onChange);
    ~UdevMonitor();
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    // Takes every queued event now, as the event loop does when the socket is readable.
    void receivePending();

private:
    struct UdevUnref {
        void operator()(udev* context) const;
    };
    struct MonitorUnref {
        void operator()(udev_monitor* monitor) const;
    };

    UdevMonitor(std::unique_ptr<udev, UdevUnref> context,
                std::unique_ptr<udev_monitor, MonitorUnref> monitor,
                std::function<void()> onChange);

    std::unique_ptr<udev, UdevUnref> context_;
    std::unique_ptr<udev_monitor, MonitorUnref> monitor_;
    std::function<void()> onChange_;
    // Declared last to go first: it must stop watching before the monitor closes the socket.
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace virlok
