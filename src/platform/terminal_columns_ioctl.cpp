#include "platform/terminal_columns.h"

#include <sys/ioctl.h>

namespace virlok {

int terminalColumnsOf(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

}  // namespace virlok
