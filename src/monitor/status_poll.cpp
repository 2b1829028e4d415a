// The status poll's timer: the engine reads the device and shows it through the window.

#include "ui/tmform.h"

namespace virlok {

void TMForm::Timer1Timer() {
    Monitor.tick();
}

}  // namespace virlok
