#pragma once

namespace virlok {

// The window needs no console. On Windows the console twin (virlok-updater.com), started from
// one without a command, lets it go before the window opens: closing that console, or a
// Ctrl-C there, then cannot end the window in the middle of an update. The console waits
// until the window closes, as it waits for any console program. Nothing elsewhere.
void releaseConsole();

}  // namespace virlok
