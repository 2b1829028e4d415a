#pragma once

#include <QString>

namespace virlok {

// The three timers that drive the engine: the status poll, the image bursts and the
// completion. Whoever shows the engine owns them and calls the matching tick while one is on.
enum class EngineTimer { Poll, Burst, Completion };

// Everything the engine shows or switches: the window maps it onto its controls, the command
// line onto its output and its own loop.
class EngineReport {
public:
    virtual ~EngineReport() = default;
    // The message list.
    virtual void addLine(const QString& line) = 0;
    virtual void clearLines() = 0;
    // The status line, the battery and the serial number.
    virtual void showStatus(const QString& text) = 0;
    virtual void showBattery(unsigned millivolts, bool low) = 0;
    virtual void showSerial(const QString& serial) = 0;
    // Whether an update may be started now.
    virtual void enableUpdate(bool enabled) = 0;
    virtual void setProgressMaximum(int maximum) = 0;
    virtual void setProgress(int value) = 0;
    // A notice the user has to acknowledge; returns once acknowledged.
    virtual void showNotice(const QString& text) = 0;
    virtual void switchTimer(EngineTimer timer, bool on) = 0;
};

}  // namespace virlok
