#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "engine/session_events.h"

namespace virlok::test {

// A session's face and loop that write down what the engine showed and switched. It never
// really sleeps; `betweenBursts` runs where the loop hands over the devices' reports, and
// `stopAfter` asks for a stop once that many have been handed over.
class RecordingSession final : public SessionEvents, public SessionLoop {
public:
    // SessionEvents
    void line(const QString& text) override { lines.push_back(text); }
    void clearLines() override { lines.clear(); }
    void title(const QString& text) override { shownTitle = text; }
    void status(const QString& text) override { shownStatus = text; }
    void battery(unsigned millivolts, bool low) override {
        shownBattery = millivolts;
        batteryLow = low;
    }
    void serial(const QString& text) override { shownSerial = text; }
    void updateEnabled(bool enabled) override { updateOn = enabled; }
    void serviceEnabled(bool enabled) override { serviceOn = enabled; }
    void progressMaximum(int value) override { maximum = value; }
    void progress(int value) override { progressValues.push_back(value); }
    void notice(const QString& text, const QString& /*caption*/) override {
        notices.push_back(text);
    }
    bool goOnDespiteBattery(const QString& question) override {
        batteryQuestions.push_back(question);
        return goOnDespiteLowBattery;
    }
    bool goOnWithOlderImage(const QString& question) override {
        olderImageQuestions.push_back(question);
        return goOnWithOlderImageAnswer;
    }
    void unhandledError(const QString& text) override { errors.push_back(text); }
    void updateEnded(UpdateOutcome outcome, const QString& /*reason*/) override {
        endings.push_back(outcome);
    }

    // SessionLoop
    void switchPoll(bool on) override { pollOn = on; }
    void sleepMs(int milliseconds) override { pauses.push_back(milliseconds); }
    void takeDeviceReports() override {
        ++handOvers;
        if (betweenBursts) {
            betweenBursts(handOvers);
        }
    }
    void lookAtDevicesAgain() override {
        ++lookedAgain;
        if (afterQuestion) {
            afterQuestion();
        }
    }
    bool stopRequested() override { return stopAfter >= 0 && handOvers >= stopAfter; }

    std::vector<QString> lines;
    QString shownTitle;
    QString shownStatus;
    unsigned shownBattery = 0;
    bool batteryLow = false;
    QString shownSerial;
    bool updateOn = false;
    bool serviceOn = true;
    std::vector<QString> batteryQuestions;
    // The answer to a low or unread battery: these tests mostly update without a poll first.
    bool goOnDespiteLowBattery = true;
    std::vector<QString> olderImageQuestions;
    // The answer to an image older than the device's firmware.
    bool goOnWithOlderImageAnswer = false;
    int maximum = 0;
    std::vector<int> progressValues;
    std::vector<QString> notices;
    std::vector<QString> errors;
    std::vector<UpdateOutcome> endings;

    bool pollOn = true;
    std::vector<int> pauses;
    int handOvers = 0;
    int lookedAgain = 0;
    int stopAfter = -1;
    // Runs at every hand-over, given its count (1: the one before the first burst).
    std::function<void(int handOver)> betweenBursts;
    std::function<void()> afterQuestion;
};

}  // namespace virlok::test
