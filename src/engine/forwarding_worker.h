#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/central_settings.h"
#include "engine/central_store.h"
#include "engine/update_history.h"

namespace virlok {

// A face's forwarder: a thread of its own that forwards the history's pending records at its
// start and whenever a record is written or ended, and after a failure again and again, each
// wait twice the last (from 1 s up to 5 min; a lasting refusal at once the longest). Nothing else
// waits on it: an update writes its records locally and goes on.
class ForwardingWorker {
public:
    static constexpr int FirstRetryMs = 1000;
    static constexpr int LastRetryMs = 5 * 60 * 1000;

    // Told once per run when the server cannot be reached or refuses, with how many records
    // wait; on the worker's thread.
    using Notice = std::function<void(const std::string& text)>;

    // How long the end of a face waits for the forwarder to end.
    static constexpr int StopWaitMs = 50;

    ForwardingWorker(std::shared_ptr<UpdateHistory> history, CentralTarget target, Notice notice);
    // Stops it: a wait on the network hears the stop within 10 ms, and a batch cut off is rolled
    // back by the server and sent again next time. One that libpq holds longer (a host name
    // that the system's resolver does not answer for) is left to end by itself, after
    // StopWaitMs; it tells nothing more.
    ~ForwardingWorker();
    ForwardingWorker(const ForwardingWorker&) = delete;
    ForwardingWorker& operator=(const ForwardingWorker&) = delete;

    // Forward now, without waiting out a back-off.
    void wake();

private:
    // What the thread works on, shared with it: a thread left to end by itself still has it.
    struct State {
        std::shared_ptr<UpdateHistory> history;
        CentralTarget target;
        Notice notice;
        std::mutex mutex;
        std::condition_variable changed;
        bool woken = true;
        bool stopping = false;
        bool ended = false;
    };
    static void run(const std::shared_ptr<State>& state);
    static void wakeState(State& state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

// The words a pass that stopped short is told in: what failed, how many records wait, and the
// server's own text beneath.
std::string forwardFailureText(const ForwardPass& pass);

}  // namespace virlok
