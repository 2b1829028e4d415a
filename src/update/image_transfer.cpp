// The image transfer's timers: bursts of verified blocks on Timer2, the completion on Timer3.

#include "ui/tmform.h"

namespace virlok {

void TMForm::Timer2Timer() {
    Update.burstTick();
}

void TMForm::Timer3Timer() {
    Update.completionTick();
}

}  // namespace virlok
