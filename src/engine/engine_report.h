#pragma once

#include <QByteArray>
#include <QString>

#include "protocol/exchange.h"

namespace virlok {

// The three timers that drive the engine: the status poll, the image bursts and the
// completion. Whoever shows the engine runs them, at the engine's intervals (StatusMonitor,
// UpdateEngine), and calls the matching tick while one is on.
enum class EngineTimer { Poll, Burst, Completion };

// Everything the engine shows or switches: the window maps it onto its controls, the command
// line onto its output and its own loop. The message list and the boxes are the exchange's
// own: one line or box means the same whoever raises it.
class EngineReport : public ExchangeHost {
public:
    // The message list.
    void addLine(const QString& line) {
        const QByteArray utf8 = line.toUtf8();
        appendLine({utf8.constData(), static_cast<std::size_t>(utf8.size())});
    }
    virtual void clearLines() = 0;
    // The name of the device in use, where the face has a title for it.
    virtual void showTitle(const QString& title) = 0;
    // The status line, the battery and the serial number.
    virtual void showStatus(const QString& text) = 0;
    virtual void showBattery(unsigned millivolts, bool low) = 0;
    virtual void showSerial(const QString& serial) = 0;
    // Whether an update may be started now.
    virtual void enableUpdate(bool enabled) = 0;
    // Whether the maintenance commands may be given: not while an update runs.
    virtual void enableService(bool enabled) = 0;
    virtual void setProgressMaximum(int maximum) = 0;
    virtual void setProgress(int value) = 0;
    // A notice the user has to acknowledge; returns once acknowledged.
    void showNotice(const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        showBox({utf8.constData(), static_cast<std::size_t>(utf8.size())}, {});
    }
    // Asked before an update whose device's battery is low or unread: whether to go on all the
    // same. Nothing has been sent to the device when this is asked; "no" is the safe answer.
    virtual bool goOnDespiteBattery(const QString& question) = 0;
    virtual void switchTimer(EngineTimer timer, bool on) = 0;
};

}  // namespace virlok
