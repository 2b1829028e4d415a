// The window's creation and close.

#include "device/connection_texts.h"
#include "platform/companion.h"
#include "ui/tmform.h"

namespace virlok {

void TMForm::FormCreate() {
    SerialRead = false;
    ModelText = "Прошивка версии " + FirmwareVersionText + " для Вирлок18 ";
    setWindowTitle(ModelText);
    B1->setText(QStringLiteral("Обновление прошивки"));
    L33->setText(QStringLiteral("Серийный номер"));
    L33->adjustSize();
    L44->setText(QStringLiteral("Батарейка"));
    L44->adjustSize();
    Button1->setText(QStringLiteral("Очистка экрана"));
}

// What the start leaves until the window is on the screen, in this order: the companion's end,
// the image line, and the system's devices. None of it shows before then, and each would hold
// up the first paint (starting pkill, which reads every process, by 3 ms on its own).
void TMForm::completeStart() {
    terminateCompanion();
    announceFirmware();
    HID->start();
}

void TMForm::FormClose() {
    Link.ActiveDevice = nullptr;
}

}  // namespace virlok
