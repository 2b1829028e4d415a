#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace virlok {

// The device keeps its request buffer between commands, so the traffic of two programs that
// talk to it at once mixes and corrupts an update. The lock is a flock on the hidraw node
// itself: every process that can open the node sees it, whichever user runs it, and the
// kernel drops it when the holding descriptor closes, however its process ends.
struct NodeLock {
    enum class State {
        // Locked here: the lock lasts as long as `fd`.
        Held,
        // Another open file description holds it, in this process or another.
        Busy,
        // The node could not be opened or locked: no verdict either way.
        Unavailable,
    };
    State state = State::Unavailable;
    UniqueFd fd;
};

// Takes the lock without waiting, on a descriptor opened with the access hidapi needs.
NodeLock lockNode(const std::string& path);

}  // namespace virlok
