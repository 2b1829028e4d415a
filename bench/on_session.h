#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "engine/session_thread.h"
#include "tests/support/event_loop.h"
#include "ui/tmform.h"

namespace virlok::bench {

// Runs `look` on the window's session thread, after everything posted to it before, while the
// window's event loop runs; then shows what the session sent the window until then, and returns
// what `look` returns. A harness drives the session's timers by hand this way, between two of
// their ticks.
template <class Look>
auto onSession(TMForm& form, Look look) {
    using Result = decltype(look(std::declval<SessionSide&>()));
    using Kept = std::conditional_t<std::is_void_v<Result>, bool, Result>;
    // Shared with the session, which may answer after a harness that gave up has gone on.
    struct Answer {
        std::atomic<bool> done{false};
        std::optional<Kept> value;
    };
    const auto answer = std::make_shared<Answer>();
    form.session().visit([answer, look = std::move(look)](SessionSide& side) mutable {
        if constexpr (std::is_void_v<Result>) {
            look(side);
        } else {
            answer->value.emplace(look(side));
        }
        answer->done.store(true, std::memory_order_release);
    });
    constexpr int GiveUpMs = 60000;
    if (!test::runUntil([&] { return answer->done.load(std::memory_order_acquire); }, GiveUpMs)) {
        // The session is held in a transfer: nothing it uses may be torn down under it.
        std::fprintf(stderr, "the window's session did not answer\n");
        std::fflush(nullptr);
        std::_Exit(1);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if constexpr (!std::is_void_v<Result>) {
        return std::move(*answer->value);
    }
}

}  // namespace virlok::bench
