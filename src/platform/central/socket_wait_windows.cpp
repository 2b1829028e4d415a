#include <winsock2.h>

#include "platform/central/socket_wait.h"

namespace virlok {

SocketReady waitSocket(long long socket, bool forWrite, int timeoutMs) {
    WSAPOLLFD entry{};
    entry.fd = static_cast<SOCKET>(socket);
    entry.events = forWrite ? POLLWRNORM : POLLRDNORM;
    const int result = ::WSAPoll(&entry, 1, timeoutMs);
    if (result > 0) {
        return SocketReady::Ready;
    }
    return result == 0 ? SocketReady::TimedOut : SocketReady::Failed;
}

}  // namespace virlok
