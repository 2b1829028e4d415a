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
    : history_(std::move(history)), target_(std::move(target)), notice_(std::move(notice)) {
    history_->setOnWritten([this] { wake(); });
    thread_ = std::thread([this] { run(); });
}

ForwardingWorker::~ForwardingWorker() {
    history_->setOnWritten({});
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ForwardingWorker::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    changed_.notify_all();
}

void ForwardingWorker::run() {
    const StopAsked stop = [this] {
        std::lock_guard lock(mutex_);
        return stopping_;
    };
    bool told = false;
    int retryMs = FirstRetryMs;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return woken_ || stopping_; });
        if (stopping_) {
            return;
        }
        woken_ = false;
        lock.unlock();
        const ForwardPass pass = forwardPending(*history_, target_, stop);
        lock.lock();
        if (stopping_) {
            return;
        }
        if (!pass.failure) {
            retryMs = FirstRetryMs;
            continue;
        }
        if (!told) {
            told = true;
            lock.unlock();
            notice_(forwardFailureText(pass));
            lock.lock();
        }
        // A refusal that only its administrator mends (a wrong password, a certificate for
        // another host) is not hammered at: the longest wait at once.
        if (pass.failure->lasting()) {
            retryMs = LastRetryMs;
        }
        // A new record wakes it at once; otherwise it tries again when its wait is out.
        if (!changed_.wait_for(lock, std::chrono::milliseconds(retryMs),
                               [this] { return woken_ || stopping_; })) {
            woken_ = true;
        }
        retryMs = std::min(retryMs * 2, LastRetryMs);
    }
}

}  // namespace virlok
