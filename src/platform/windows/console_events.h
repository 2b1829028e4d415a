#pragma once

#include <windows.h>

namespace virlok {

// What the console's control events do once catchStopSignals has installed this; the system
// runs it on a thread of its own. Every one asks the writing to stop. Ctrl-C and Ctrl-Break
// leave the process the time it needs, and this returns at once. A closed console, a logoff
// or a shutdown ends the process once this returns (some 5 s later at the latest): it
// returns when the command has finished (commandFinished), so that the update stops between
// two blocks and its summary is written, or just before the system's limit.
BOOL WINAPI onConsoleEvent(DWORD event);

}  // namespace virlok
