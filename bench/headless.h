#pragma once

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "platform/message_box.h"

namespace virlok {

// The harnesses' main: offscreen unless told otherwise, and every box reported on stderr and
// closed at once, every question answered "yes", so a run never waits for a person.
template <class ParseOptions, class Run>
int runHeadless(int argc, char** argv, ParseOptions parseOptions, Run run) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const auto options = parseOptions(argc, argv);
    QApplication application(argc, argv);
    setMessageBoxPresenter(
        [](const BoxRequest& box) { std::fprintf(stderr, "box: %s\n", qPrintable(box.text)); });
    setQuestionPresenter([](const BoxRequest& question) {
        std::fprintf(stderr, "question: %s\n", qPrintable(question.text));
        return true;
    });
    return run(options);
}

}  // namespace virlok
