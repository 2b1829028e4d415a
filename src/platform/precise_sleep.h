#pragma once

namespace virlok {

// Sleeps the calling thread for `milliseconds`, ending on time to within the system's best:
// the pauses an update makes between two bursts are a millisecond each, which Windows' default
// clock would stretch to its 15.6 ms tick.
void sleepPreciselyMs(int milliseconds);

}  // namespace virlok
