#pragma once

#include <QString>

#include "engine/update_outcome.h"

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
    // Asked the same way before an update whose signed image is older than the firmware the
    // device reports, or cannot be compared with it: whether to write it all the same. "No" is
    // the safe answer.
    virtual bool goOnWithOlderImage(const QString& question) = 0;
    // An error that a request let pass, for the default report.
    virtual void unhandledError(const QString& text) = 0;
    // A running update has ended, however it ended; `reason` names why the transfer that ended
    // it failed, where one did (empty otherwise), for the face's own words and its journal.
    virtual void updateEnded(UpdateOutcome outcome, const QString& reason) = 0;
};

// What the thread that runs a session gives it: the poll's timer, the waits of an update, and
// the pieces of the thread's own loop that an update takes between two bursts. An update runs
// from its start to its end as one call on that thread: nothing else posted to the thread (a
// second start, a maintenance command, a poll) runs inside it.
class SessionLoop {
public:
    virtual ~SessionLoop() = default;
    // The status poll's timer (StatusMonitor::IntervalMs).
    virtual void switchPoll(bool on) = 0;
    // A blocking sleep of the session's thread.
    virtual void sleepMs(int milliseconds) = 0;
    // Hands the session what its devices reported since (removals, arrivals, input reports),
    // each as the thread's loop would.
    virtual void takeDeviceReports() = 0;
    // The same after a question the user took a while to answer: the devices are listed anew,
    // whatever the system has said of them so far.
    virtual void lookAtDevicesAgain() = 0;
    // Asked before every block and between two bursts: the face has gone, or the user asked
    // to stop (Ctrl-C, SIGTERM). The update stops there, never inside a block. Cheap: a flag.
    virtual bool stopRequested() = 0;
};

}  // namespace virlok
