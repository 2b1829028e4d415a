#pragma once

#include <QString>
#include <map>
#include <vector>

#include "engine/engine_report.h"

namespace virlok::test {

// An EngineReport that writes down what the engine showed and switched, with fake timers a
// test ticks itself; it never really sleeps.
class RecordingReport final : public EngineReport {
public:
    void appendLine(std::string_view line) override {
        lines.push_back(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    }
    void showBox(std::string_view text, std::string_view /*caption*/) override {
        notices.push_back(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    void sleepMs(int /*milliseconds*/) override {}
    void clearLines() override { lines.clear(); }
    void showTitle(const QString& text) override { title = text; }
    void showStatus(const QString& text) override { status = text; }
    void showBattery(unsigned millivolts, bool low) override {
        battery = millivolts;
        batteryLow = low;
    }
    void showSerial(const QString& text) override { serial = text; }
    void enableUpdate(bool enabled) override { updateEnabled = enabled; }
    void enableService(bool enabled) override { serviceEnabled = enabled; }
    bool goOnDespiteBattery(const QString& question) override {
        batteryQuestions.push_back(question);
        return goOnDespiteLowBattery;
    }
    void setProgressMaximum(int value) override { maximum = value; }
    void setProgress(int value) override { progress.push_back(value); }
    void switchTimer(EngineTimer timer, bool on) override { timers[timer] = on; }

    bool on(EngineTimer timer) const {
        const auto found = timers.find(timer);
        return found != timers.end() && found->second;
    }

    std::vector<QString> lines;
    QString title;
    QString status;
    unsigned battery = 0;
    bool batteryLow = false;
    QString serial;
    bool updateEnabled = false;
    bool serviceEnabled = true;
    std::vector<QString> batteryQuestions;
    // The answer to a low or unread battery: these tests mostly update without a poll first.
    bool goOnDespiteLowBattery = true;
    int maximum = 0;
    std::vector<int> progress;
    std::vector<QString> notices;
    std::map<EngineTimer, bool> timers{{EngineTimer::Poll, true}};
};

}  // namespace virlok::test
