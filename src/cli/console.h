#pragma once

namespace virlok::cli {

// The command line's standard streams and stop requests, as each system has them.

// Makes the standard streams fit for the command line's output before anything is written.
void prepareStandardStreams();

// Whether standard error is a terminal, and its width in columns as it is now (it follows a
// resize); 0 when it is none or does not tell.
bool errorIsTerminal();
int errorTerminalColumns();

// From now on, Ctrl-C, a closed terminal and a request to terminate only raise a flag: the
// writer looks at it between bursts, so a block is never cut in half.
void catchStopSignals();
bool stopRequested();

}  // namespace virlok::cli
