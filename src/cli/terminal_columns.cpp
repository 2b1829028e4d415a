/*
 * Reads a terminal's current width from the kernel with the TIOCGWINSZ ioctl.
 */
#include "cli/terminal_columns.h"

#include <sys/ioctl.h>

namespace virlok::cli {

int terminalColumnsOf(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

}  // namespace virlok::cli
