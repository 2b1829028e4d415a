#pragma once

#include <iosfwd>

namespace virlok {

// The command line's standard streams and stop requests, as each system has them.

// Makes the standard streams fit for the command line's output before anything is written.
void prepareStandardStreams();

// Standard input as the command line reads its answers, in UTF-8 whatever the console's code
// page: typed into a console, read as the console holds it; from a pipe or a file, the bytes
// as they come. Asked for after prepareStandardStreams.
std::istream& standardInput();

// Whether standard error is a terminal, and its width in columns as it is now (it follows a
// resize); 0 when it is none or does not tell.
bool errorIsTerminal();
int errorTerminalColumns();
// The same of standard output, where tables are printed.
int outputTerminalColumns();

// From now on, Ctrl-C, a closed terminal and a request to terminate only raise a flag: the
// writer looks at it between bursts, so a block is never cut in half.
void catchStopSignals();
bool stopRequested();

// The command has ended and everything it printed is written out: a console being closed,
// which waits for that before the system ends the process, may let it go now.
void commandFinished();

}  // namespace virlok
