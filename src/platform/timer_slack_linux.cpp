/*
 * Sets the calling thread's timer slack to one nanosecond; zero would restore the default.
 */
#include <sys/prctl.h>

#include "platform/timer_slack.h"

namespace virlok {

void shortenTimerSlack() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

}  // namespace virlok
