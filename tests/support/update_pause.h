#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "support/event_loop.h"

namespace virlok::test {

// Holds a running update on the session's thread, at the point where its hook is run, until
// the test lets it go: what the window shows meanwhile, and what the window sends the session,
// are the test's to look at. The session answers no look while held.
class UpdatePause {
public:
    // Runs on the session's thread, inside the update.
    std::function<void()> hook() const {
        return [state = state_] {
            std::unique_lock lock(state->mutex);
            state->held = true;
            state->changed.wait(lock, [&] { return state->letGo; });
        };
    }

    // Runs the window's loop until the update is held, and shows what the session sent before.
    bool waitUntilHeld() const {
        const bool held = runUntil([state = state_] {
            std::lock_guard lock(state->mutex);
            return state->held;
        });
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return held;
    }

    void letGo() const {
        std::lock_guard lock(state_->mutex);
        state_->letGo = true;
        state_->changed.notify_all();
    }

    // A test that fails while the update is held still lets it go.
    ~UpdatePause() { letGo(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool letGo = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace virlok::test
