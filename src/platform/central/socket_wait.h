#pragma once

namespace virlok {

enum class SocketReady { Ready, TimedOut, Failed };

// Waits at most `timeoutMs` until the socket `socket` (libpq's PQsocket) can be read, or written
// when `forWrite`: the central connection's waits are cut in slices, so that a stop is heard
// between two of them however long the network keeps still.
SocketReady waitSocket(long long socket, bool forWrite, int timeoutMs);

}  // namespace virlok
