#include "platform/hid/hidapi/node_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <utility>

namespace virlok {

NodeLock lockNode(const std::string& path) {
    // Nothing here waits: neither the open, whatever sits at the path, nor the lock.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        return {NodeLock::State::Unavailable, {}};
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        return {NodeLock::State::Held, std::move(fd)};
    }
    return {errno == EWOULDBLOCK ? NodeLock::State::Busy : NodeLock::State::Unavailable, {}};
}

}  // namespace virlok
