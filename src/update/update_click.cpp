// The start of an update: the engine erases the image window and marks the firmware as not
// valid.

#include "ui/tmform.h"

namespace virlok {

void TMForm::B1Click() {
    Update.start();
}

// Which image an update would send, at start, so that a technician can tell which firmware
// a device gets: where it came from, the file's path and the SHA-256 on lines of their own,
// each readable within the list's width.
void TMForm::announceFirmware() {
    LB->append(QString::fromStdString(Firmware.sourceWords()));
    if (!Firmware.path().empty()) {
        LB->appendFitted(QString::fromStdString(Firmware.path()));
    }
    LB->append(QStringLiteral("SHA-256 ") + QString::fromStdString(Firmware.sha256Prefix()));
}

}  // namespace virlok
