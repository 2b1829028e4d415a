#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/message_box.h"
#include "sim/hid_backend_sim.h"
#include "sim/plain_hid.h"
#include "support/event_loop.h"
#include "ui/tmform.h"

namespace virlok::test {

// A window on a simulated HID bus, with every message box recorded and closed at once
// (or after `boxDelayMs` of running the event loop, as a user who takes a moment would), and
// every question recorded and answered with `answer`.
class FormFixture : public ::testing::Test {
protected:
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
        form = std::make_unique<TMForm>(bus.makeBackend());
        settle();
        return *form;
    }

    int plugPlain(std::uint16_t vendor, std::uint16_t product) {
        return bus.plug(std::make_shared<PlainHid>(vendor, product));
    }

    // Lets queued device scans and handed-over input reports run.
    void settle() {
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::msleep(1);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    QStringList lines() const { return form->LB->lines(); }

    SimHidBus bus;
    std::unique_ptr<TMForm> form;
    std::vector<BoxRequest> boxes;
    std::function<void(const BoxRequest&)> onBox;
    int boxDelayMs = 0;
    std::vector<BoxRequest> questions;
    std::function<void(const BoxRequest&)> onQuestion;
    bool answer = true;

private:
    BoxPresenter previousPresenter_;
    QuestionPresenter previousQuestionPresenter_;
};

}  // namespace virlok::test
