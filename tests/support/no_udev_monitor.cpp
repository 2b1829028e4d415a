// Preloaded into the program to take udev's device monitor away, as on a system without udev:
// the monitor cannot be made, everything else of libudev still works. Leaves a mark file
// ($VIRLOK_UDEV_REFUSED_MARK) so that a test knows the program asked.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

struct udev;
struct udev_monitor;

extern "C" udev_monitor* udev_monitor_new_from_netlink(udev* /*context*/, const char* /*name*/) {
    if (const char* mark = std::getenv("VIRLOK_UDEV_REFUSED_MARK")) {
        const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
        }
    }
    return nullptr;
}
