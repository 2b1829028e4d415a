#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "platform/message_box.h"
#include "sim/hid_backend_sim.h"
#include "sim/plain_hid.h"
#include "support/end_at_once.h"
#include "support/event_loop.h"
#include "ui/tmform.h"

namespace virlok::test {

// A window on a simulated HID bus, with every message box recorded and closed at once
// (or after `boxDelayMs` of running the event loop, as a user who takes a moment would), and
// every question recorded and answered with `answer`.
class FormFixture : public ::testing::Test {
protected:
    // A loaded machine (Wine, four tests at once) can keep the session's thread from ending
    // within the window's short wait, which then leaves it behind as it would a transfer
    // in flight: the test program ends as the program itself does then, before the
    // application and the libraries go under that thread.
    static void SetUpTestSuite() { endAtOnceAfterASessionLeftBehind(); }

    void SetUp() override {
        previousPresenter_ = setMessageBoxPresenter([this](const BoxRequest& box) {
            boxes.push_back(box);
            if (onBox) {
                onBox(box);
            }
            if (boxDelayMs > 0) {
                runFor(boxDelayMs);
            }
        });
        previousQuestionPresenter_ = setQuestionPresenter([this](const BoxRequest& question) {
            questions.push_back(question);
            if (onQuestion) {
                onQuestion(question);
            }
            return answer;
        });
    }

    void TearDown() override {
        form.reset();
        setMessageBoxPresenter(std::move(previousPresenter_));
        setQuestionPresenter(std::move(previousQuestionPresenter_));
    }

    // Creates the window; devices plugged in before this are present at start-up.
    TMForm& openForm() {
        form = std::make_unique<TMForm>(bus.makeBackend(), FirmwareChoice::builtIn(), history);
        settle();
        return *form;
    }

    int plugPlain(std::uint16_t vendor, std::uint16_t product) {
        return bus.plug(std::make_shared<PlainHid>(vendor, product));
    }

    // Runs `look` on the session's thread, after everything posted to it before, and shows
    // what the session sent the window until then; returns what `look` returns. Inside `look`
    // nothing else of the session runs: its timers tick only between two looks.
    template <class Look>
    auto onSession(Look look) {
        using Result = decltype(look(std::declval<SessionSide&>()));
        // Shared with the look, so that a look the session runs after the wait gave up writes
        // to nothing gone.
        struct Answer {
            std::atomic<bool> done{false};
            std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
        };
        auto answer = std::make_shared<Answer>();
        form->session().visit([answer, look](SessionSide& side) mutable {
            if constexpr (std::is_void_v<Result>) {
                look(side);
            } else {
                answer->result.emplace(look(side));
            }
            answer->done.store(true);
        });
        waitForSession(answer->done);
        if constexpr (!std::is_void_v<Result>) {
            if (!answer->result) {
                throw std::runtime_error("the session did not answer");
            }
            return *answer->result;
        }
    }

    // Lets queued device scans, handed-over input reports and what they made the session send
    // the window run.
    void settle() {
        for (int round = 0; round < 5; ++round) {
            onSession([](SessionSide&) {});
            QThread::msleep(1);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    // What the window's session has now, looked at from its thread.
    FeatureDevice* activeDevice() {
        return onSession([](SessionSide& side) { return side.session.link().ActiveDevice; });
    }
    ConnectionState connectionState() {
        return onSession([](SessionSide& side) { return side.session.connection(); });
    }
    bool pollOn() {
        return onSession([](SessionSide& side) { return side.poll.enabled(); });
    }
    void switchPoll(bool on) {
        onSession([on](SessionSide& side) { side.poll.setEnabled(on); });
    }
    bool updating() {
        return onSession([](SessionSide& side) { return side.session.updating(); });
    }
    // A poll tick, with what it shows.
    void pollTick() {
        onSession([](SessionSide& side) { side.session.pollTick(); });
    }
    std::vector<HidDevice*> listed() {
        return onSession([](SessionSide& side) { return side.devices.devices(); });
    }

    QStringList lines() const { return form->LB->lines(); }

    SimHidBus bus;
    // Where the window records its updates; none unless a test gives one before openForm().
    std::shared_ptr<UpdateHistory> history;
    std::unique_ptr<TMForm> form;
    std::vector<BoxRequest> boxes;
    std::function<void(const BoxRequest&)> onBox;
    int boxDelayMs = 0;
    std::vector<BoxRequest> questions;
    std::function<void(const BoxRequest&)> onQuestion;
    bool answer = true;

private:
    // The session answers on its thread; the window's loop runs meanwhile, so that a question
    // the session waits for is answered.
    static void waitForSession(const std::atomic<bool>& done) {
        ASSERT_TRUE(runUntil([&] { return done.load(); }, 60000)) << "the session did not answer";
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    BoxPresenter previousPresenter_;
    QuestionPresenter previousQuestionPresenter_;
};

}  // namespace virlok::test
