#pragma once

#include <QString>

#include "engine/engine_report.h"
#include "engine/update_engine.h"

namespace virlok {

// What a device session tells its face: the window maps it onto its controls, the command line
// onto its output. The message list and the boxes are the exchange's own: one line or box
// means the same whoever shows it. Every call comes on the session's thread, in the order the
// session made them; a face on another thread hands them over in that order.
class SessionEvents {
public:
    virtual ~SessionEvents() = default;

    virtual void line(const QString& text) = 0;
    virtual void clearLines() = 0;
    // The name of the device in use, where the face has a title for it.
    virtual void title(const QString& text) = 0;
    // The status line, the last text of a poll tick only: a text that stays is no change.
    virtual void status(const QString& text) = 0;
    virtual void battery(unsigned millivolts, bool low) = 0;
    virtual void serial(const QString& serial) = 0;
    // Whether an update may be started now.
    virtual void updateEnabled(bool enabled) = 0;
    // Whether the maintenance commands may be given: not while an update runs.
    virtual void serviceEnabled(bool enabled) = 0;
    virtual void progressMaximum(int maximum) = 0;
    virtual void progress(int value) = 0;
    // A box the user has to acknowledge. The session does not wait for it: what follows the
    // box in the exchange never depends on it.
    virtual void notice(const QString& text, const QString& caption) = 0;
    // Asked before an update whose device's battery is low or unread: whether to go on all
    // the same. Nothing has been sent to the device when this is asked; "no" is the safe
    // answer. The session waits for it.
    virtual bool goOnDespiteBattery(const QString& question) = 0;
    // An error that a request let pass, for the default report.
    virtual void unhandledError(const QString& text) = 0;
    // A running update has ended, however it ended; `reason` names why the transfer that ended
    // it failed, where one did (empty otherwise), for the face's own words and its journal.
    virtual void updateEnded(UpdateOutcome outcome, const QString& reason) = 0;
};

// The session's own timers and clock: whoever runs a session switches them at the engine's
// intervals (StatusMonitor, UpdateEngine) and calls the matching tick while one is on.
class SessionTimers {
public:
    virtual ~SessionTimers() = default;
    virtual void switchTimer(EngineTimer timer, bool on) = 0;
    // A blocking sleep of the session's thread.
    virtual void sleepMs(int milliseconds) = 0;
};

}  // namespace virlok
