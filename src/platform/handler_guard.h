#pragma once

#include <exception>
#include <utility>

namespace virlok {

// The default report of errors that a handler lets pass: a box with the error's text; the
// event loop goes on.
void reportUnhandled(const std::exception& error);

// Every handler is entered through this guard.
template <class Handler>
void guarded(Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        reportUnhandled(error);
    }
}

}  // namespace virlok
