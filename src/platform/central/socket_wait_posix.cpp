#include <poll.h>

#include <cerrno>

#include "platform/central/socket_wait.h"

namespace virlok {

SocketReady waitSocket(long long socket, bool forWrite, int timeoutMs) {
    pollfd entry{.fd = static_cast<int>(socket),
                 .events = static_cast<short>(forWrite ? POLLOUT : POLLIN),
                 .revents = 0};
    const int result = ::poll(&entry, 1, timeoutMs);
    if (result > 0) {
        return SocketReady::Ready;
    }
    if (result == 0 || errno == EINTR) {
        return SocketReady::TimedOut;
    }
    return SocketReady::Failed;
}

}  // namespace virlok
