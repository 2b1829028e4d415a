// The start of an update: the engine erases the image window and marks the firmware as not
// valid.

#include "ui/tmform.h"

namespace virlok {

void TMForm::B1Click() {
    Update.start();
}

// Which image an update would send, at start, so that a technician can tell which firmware
// a device gets.
void TMForm::announceFirmware() {
    LB->append(QString::fromStdString(Firmware.describe()));
}

}  // namespace virlok
