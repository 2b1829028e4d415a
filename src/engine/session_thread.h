#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "engine/device_session.h"
#include "engine/session_events.h"
#include "platform/hid/hid_backend.h"
#include "platform/hid/hid_controller.h"
#include "platform/timer.h"

namespace virlok {

// What lives on the session's thread: the system's devices, the session and its poll timer.
// Only that thread touches it; SessionThread::visit hands it to whoever needs a look (tests).
struct SessionSide {
    HidController& devices;
    DeviceSession& session;
    Timer& poll;
};

// A device session on a thread of its own, for a face with an event loop that must never wait
// on a device (the window): the controller that finds the devices, the connection tracking,
// the poll, the update and the maintenance sequences all run there, one at a time, in the
// order they came. The face's requests are posted to that thread; the session's events come
// back, in order, to the SessionEvents given here, on the thread that made this object. An
// update runs there as one call, as the command line's does.
//
// A transfer the device leaves unanswered holds the session's thread, never the face's. The
// face's end stops a running update at its next block and waits for the session's thread for a
// moment only: one still held in a transfer is left to the process's end (anyAbandoned()), as
// an update cut off there leaves its device.
class SessionThread : public QObject {
    Q_OBJECT
public:
    // How long the end waits for a transfer in flight before it leaves the thread behind.
    static constexpr int EndWaitMs = 300;

    SessionThread(std::unique_ptr<HidBackend> backend, SessionSetup setup, SessionEvents& events,
                  QObject* parent = nullptr);
    ~SessionThread() override;
    SessionThread(const SessionThread&) = delete;
    SessionThread& operator=(const SessionThread&) = delete;

    // The controller starts watching the system and scans: held back until the face says so,
    // so that the face's first paint does not wait for it.
    void start();
    // Requests.
    void startUpdate();
    void service(ServiceCommand command);
    // The face goes away: the device in use is let go.
    void close();
    // Runs `look` on the session's thread, after everything posted before it.
    void visit(std::function<void(SessionSide&)> look);

    // Whether the end of some session left its thread behind in a transfer: the program must
    // then end without waiting for it (endProcessNow), as nothing it uses may go before it.
    static bool anyAbandoned();

private:
    class HandOver;
    class Relay;
    class PostedEvents;
    class Side;
    class Runner;

    // The session's thread, started at the first call.
    Runner& started();
    void post(std::function<void(SessionSide&)> work);
    // A request, with where it stands among the updates when the face makes it.
    void request(std::function<void(DeviceSession&, DeviceSession::RequestStamp)> work);

    std::unique_ptr<Relay> relay_;
    std::unique_ptr<Runner> runner_;
    // Only the face's thread asks for the start.
    bool startRequested_ = false;
};

}  // namespace virlok
