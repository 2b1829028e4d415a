#include "engine/forwarding_worker.h"

#include <algorithm>
#include <chrono>

namespace virlok {

std::string forwardFailureText(const ForwardPass& pass) {
    std::string text = pass.failure ? std::string(pass.failure->what()) : std::string();
    if (pass.waiting >= 0) {
        text += "; ждут пересылки записей: " + std::to_string(pass.waiting);
    }
    if (pass.failure && !pass.failure->detail().empty()) {
        text += "\n  сообщение сервера: " + pass.failure->detail();
    }
    return text;
}

ForwardingWorker::ForwardingWorker(std::shared_ptr<UpdateHistory> history, CentralTarget target,
                                   Notice notice)
    : state_(std::make_shared<State>()) {
    state_->history = std::move(history);
    state_->target = std::move(target);
    state_->notice = std::move(notice);
    // The history may call it from another thread a moment after this object is gone: it
    // holds the state weakly.
    state_->history->setOnWritten([weak = std::weak_ptr<State>(state_)] {
        if (const std::shared_ptr<State> state = weak.lock()) {
            wakeState(*state);
        }
    });
    thread_ = std::thread([state = state_] { run(state); });
}

ForwardingWorker::~ForwardingWorker() {
    state_->history->setOnWritten({});
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->changed.notify_all();
    const bool ended = state_->changed.wait_for(lock, std::chrono::milliseconds(StopWaitMs),
                                                [this] { return state_->ended; });
    lock.unlock();
    if (ended) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

void ForwardingWorker::wake() {
    wakeState(*state_);
}

void ForwardingWorker::wakeState(State& state) {
    {
        std::lock_guard lock(state.mutex);
        state.woken = true;
    }
    state.changed.notify_all();
}

void ForwardingWorker::run(const std::shared_ptr<State>& state) {
    const StopAsked stop = [&state] {
        std::lock_guard lock(state->mutex);
        return state->stopping;
    };
    bool told = false;
    int retryMs = FirstRetryMs;
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&state] { return state->woken || state->stopping; });
        if (state->stopping) {
            break;
        }
        state->woken = false;
        lock.unlock();
        const ForwardPass pass = forwardPending(*state->history, state->target, stop);
        lock.lock();
        if (state->stopping) {
            break;
        }
        if (!pass.failure) {
            retryMs = FirstRetryMs;
            continue;
        }
        // Told under the lock: once the face has asked it to stop, it tells nothing more.
        if (!told) {
            told = true;
            state->notice(forwardFailureText(pass));
        }
        // A refusal that only its administrator mends (a wrong password, a certificate for
        // another host) is not hammered at: the longest wait at once.
        if (pass.failure->lasting()) {
            retryMs = LastRetryMs;
        }
        // A new record wakes it at once; otherwise it tries again when its wait is out.
        if (!state->changed.wait_for(lock, std::chrono::milliseconds(retryMs),
                                     [&state] { return state->woken || state->stopping; })) {
            state->woken = true;
        }
        retryMs = std::min(retryMs * 2, LastRetryMs);
    }
    state->ended = true;
    state->changed.notify_all();
}

}  // namespace virlok
