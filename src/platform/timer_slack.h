#pragma once

namespace virlok {

// Lets the calling thread's timed waits end when they are due: the system may otherwise add
// up to 50 µs to each, 5 % of a 1 ms timer's interval on every tick.
void shortenTimerSlack();

}  // namespace virlok
