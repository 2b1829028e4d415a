#include "engine/session_thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <exception>
#include <future>
#include <utility>

#include "engine/device_tracking.h"
#include "platform/precise_sleep.h"

namespace virlok {

namespace {

std::atomic<bool> someSessionAbandoned{false};

}  // namespace

// Orders what one thread made before posting with the other thread's run of the post. Qt's
// queue orders them already, with locks of its own that ThreadSanitizer cannot see (Debian's
// Qt is not built for it); this makes the order one that it sees, at the cost of an atomic
// add per post.
class SessionThread::HandOver {
public:
    void sending() { posts_.fetch_add(1, std::memory_order_release); }
    void received() const { static_cast<void>(posts_.load(std::memory_order_acquire)); }

private:
    std::atomic<std::uint64_t> posts_{0};
};

// Where the session's events arrive on the face's thread. It forgets the face when the face
// goes; a session left behind in a transfer still posts here, and nothing comes of it.
class SessionThread::Relay final : public QObject {
public:
    explicit Relay(SessionEvents& face) : face(&face) {}
    SessionEvents* face;
    HandOver handOver;
};

// The session's events, each handed over to the relay's thread, in the order they came.
class SessionThread::PostedEvents final : public SessionEvents {
public:
    explicit PostedEvents(Relay& relay) : relay_(relay) {}

    void line(const QString& text) override {
        send([text](SessionEvents& face) { face.line(text); });
    }
    void clearLines() override {
        send([](SessionEvents& face) { face.clearLines(); });
    }
    void title(const QString& text) override {
        send([text](SessionEvents& face) { face.title(text); });
    }
    void status(const QString& text) override {
        send([text](SessionEvents& face) { face.status(text); });
    }
    void battery(unsigned millivolts, bool low) override {
        send([millivolts, low](SessionEvents& face) { face.battery(millivolts, low); });
    }
    void serial(const QString& serial) override {
        send([serial](SessionEvents& face) { face.serial(serial); });
    }
    void updateEnabled(bool enabled) override {
        send([enabled](SessionEvents& face) { face.updateEnabled(enabled); });
    }
    void serviceEnabled(bool enabled) override {
        send([enabled](SessionEvents& face) { face.serviceEnabled(enabled); });
    }
    void progressMaximum(int maximum) override {
        send([maximum](SessionEvents& face) { face.progressMaximum(maximum); });
    }
    void progress(int value) override {
        send([value](SessionEvents& face) { face.progress(value); });
    }
    void notice(const QString& text, const QString& caption) override {
        send([text, caption](SessionEvents& face) { face.notice(text, caption); });
    }
    void unhandledError(const QString& text) override {
        send([text](SessionEvents& face) { face.unhandledError(text); });
    }
    void updateEnded(UpdateOutcome outcome, const QString& reason) override {
        send([outcome, reason](SessionEvents& face) { face.updateEnded(outcome, reason); });
    }

    // The events the session waits for: the questions before a start. A face that goes
    // before it answers, or drops the question, answers "no": nothing has been sent yet.
    bool goOnDespiteBattery(const QString& question) override {
        return ask([question](SessionEvents& face) { return face.goOnDespiteBattery(question); });
    }
    bool goOnWithOlderImage(const QString& question) override {
        return ask([question](SessionEvents& face) { return face.goOnWithOlderImage(question); });
    }

private:
    template <class Question>
    bool ask(Question question) {
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> given = answer->get_future();
        relay_.handOver.sending();
        QMetaObject::invokeMethod(
            &relay_,
            [relay = &relay_, answer, question = std::move(question)] {
                relay->handOver.received();
                answer->set_value(relay->face != nullptr && question(*relay->face));
            },
            Qt::QueuedConnection);
        answer.reset();
        try {
            return given.get();
        } catch (const std::future_error&) {
            return false;
        }
    }

    template <class Event>
    void send(Event event) {
        relay_.handOver.sending();
        QMetaObject::invokeMethod(
            &relay_,
            [relay = &relay_, event = std::move(event)] {
                relay->handOver.received();
                if (relay->face != nullptr) {
                    event(*relay->face);
                }
            },
            Qt::QueuedConnection);
    }

    Relay& relay_;
};

// Everything that lives on the session's thread, made and ended there.
class SessionThread::Side final : public SessionLoop {
public:
    Side(std::unique_ptr<HidBackend> backend, SessionSetup setup, Relay& relay,
         const std::atomic<bool>& stopping)
        : events_(relay),
          stopping_(stopping),
          session_(events_, *this, withEnumeration(std::move(setup))),
          devices_(std::move(backend)),
          poll_(StatusMonitor::IntervalMs, false,
                [this] { guarded([this] { session_.pollTick(); }); }) {
        devices_.holdStart();
        trackDevices(devices_, session_,
                     [this](const std::function<void()>& event) { guarded(event); });
    }

    SessionSide view() { return {devices_, session_, poll_}; }
    QObject& inbox() { return inbox_; }
    HandOver& handOver() { return handOver_; }
    DeviceSession& session() { return session_; }

    // Every request and event enters the session here: an error it lets pass goes to the
    // face's default report, and the session goes on.
    template <class Work>
    void guarded(Work&& work) {
        try {
            std::forward<Work>(work)();
        } catch (const std::exception& error) {
            events_.unhandledError(QString::fromUtf8(error.what()));
        }
    }

    void switchPoll(bool on) override { poll_.setEnabled(on); }
    void sleepMs(int milliseconds) override { sleepPreciselyMs(milliseconds); }
    void takeDeviceReports() override { devices_.takeReports(); }
    void lookAtDevicesAgain() override { devices_.rescan(); }
    bool stopRequested() override { return stopping_.load(); }

private:
    SessionSetup withEnumeration(SessionSetup setup) {
        setup.enumerate = [this] { devices_.Enumerate(); };
        return setup;
    }

    PostedEvents events_;
    const std::atomic<bool>& stopping_;
    DeviceSession session_;
    // After the session, to go before it: its readers are joined before the session they
    // report to goes.
    HidController devices_;
    Timer poll_;
    QObject inbox_;
    HandOver handOver_;
};

class SessionThread::Runner final : public QThread {
public:
    Runner(std::unique_ptr<HidBackend> backend, SessionSetup setup, Relay& relay)
        : backend_(std::move(backend)), setup_(std::move(setup)), relay_(relay) {}

    Side& side() {
        ready_.acquire();
        ready_.release();
        return *side_.load(std::memory_order_acquire);
    }
    void leaveBehind() { leftBehind_.store(true); }
    // A running update stops at its next block.
    void stop() { stopping_.store(true); }
    // After wait(): everything the thread did happened before what the caller does next.
    void joined() const { static_cast<void>(finished_.load(std::memory_order_acquire)); }

protected:
    void run() override {
        auto side =
            std::make_unique<Side>(std::move(backend_), std::move(setup_), relay_, stopping_);
        side_.store(side.get(), std::memory_order_release);
        ready_.release();
        exec();
        // Left behind: the face and the program are going; nothing of it may go now.
        if (leftBehind_.load()) {
            static_cast<void>(side.release());
        } else {
            side.reset();
        }
        finished_.store(true, std::memory_order_release);
    }

private:
    std::unique_ptr<HidBackend> backend_;
    SessionSetup setup_;
    Relay& relay_;
    // Qt's semaphore and thread join order these already, unseen by ThreadSanitizer; the
    // atomics make the order one it sees.
    std::atomic<Side*> side_{nullptr};
    QSemaphore ready_;
    std::atomic<bool> leftBehind_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
};

SessionThread::SessionThread(std::unique_ptr<HidBackend> backend, SessionSetup setup,
                             SessionEvents& events, QObject* parent)
    : QObject(parent),
      relay_(std::make_unique<Relay>(events)),
      runner_(std::make_unique<Runner>(std::move(backend), std::move(setup), *relay_)) {}

SessionThread::~SessionThread() {
    // Events not yet shown are dropped, and a question still open is answered "no".
    QCoreApplication::removePostedEvents(relay_.get());
    relay_->face = nullptr;
    runner_->stop();
    // A quit that comes before the thread's loop runs ends that loop as soon as it starts.
    runner_->quit();
    if (runner_->wait(QDeadlineTimer(EndWaitMs))) {
        runner_->joined();
        return;
    }
    someSessionAbandoned.store(true);
    runner_->leaveBehind();
    static_cast<void>(runner_.release());
    static_cast<void>(relay_.release());
}

bool SessionThread::anyAbandoned() {
    return someSessionAbandoned.load();
}

// The thread is started by the first request rather than with this object: a window's first
// paint need not share the processor with a thread that makes the controller, the timers and an
// event loop of its own. The request then waits for them.
SessionThread::Runner& SessionThread::started() {
    if (!startRequested_) {
        startRequested_ = true;
        runner_->start();
    }
    return *runner_;
}

void SessionThread::post(std::function<void(SessionSide&)> work) {
    Side& side = started().side();
    side.handOver().sending();
    QMetaObject::invokeMethod(
        &side.inbox(),
        [&side, work = std::move(work)] {
            side.handOver().received();
            side.guarded([&] {
                SessionSide view = side.view();
                work(view);
            });
        },
        Qt::QueuedConnection);
}

void SessionThread::start() {
    post([](SessionSide& side) { side.devices.start(); });
}

void SessionThread::request(std::function<void(DeviceSession&, DeviceSession::RequestStamp)> work) {
    const DeviceSession::RequestStamp madeAt = started().side().session().stamp();
    post([work = std::move(work), madeAt](SessionSide& side) { work(side.session, madeAt); });
}

void SessionThread::startUpdate() {
    request([](DeviceSession& session, DeviceSession::RequestStamp madeAt) {
        session.startUpdate(madeAt);
    });
}

void SessionThread::service(ServiceCommand command) {
    request([command](DeviceSession& session, DeviceSession::RequestStamp madeAt) {
        session.service(command, madeAt);
    });
}

void SessionThread::close() {
    post([](SessionSide& side) { side.session.tracker().closed(); });
}

void SessionThread::visit(std::function<void(SessionSide&)> look) {
    post(std::move(look));
}

}  // namespace virlok
