#pragma once

#include <stdexcept>
#include <string>

namespace virlok {

// The one exception type of the program. Handlers that let an error pass leave it to the
// default report (handler_guard.h), which shows its text in a box and keeps the loop going.
class VirlokError : public std::runtime_error {
public:
    explicit VirlokError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace virlok
