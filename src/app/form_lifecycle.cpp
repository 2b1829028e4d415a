// The window's creation and close.

#include "device/connection_texts.h"
#include "platform/companion.h"
#include "ui/tmform.h"

namespace virlok {

void TMForm::FormCreate() {
    SerialRead = false;
    terminateCompanion();
    ModelText = "Прошивка версии " + FirmwareVersionText + " для Вирлок18 ";
    setWindowTitle(ModelText);
    B1->setText(QStringLiteral("Обновление прошивки"));
    L33->setText(QStringLiteral("Серийный номер"));
    L33->adjustSize();
    L44->setText(QStringLiteral("Батарейка"));
    L44->adjustSize();
    Button1->setText(QStringLiteral("Очистка экрана"));
}

void TMForm::FormClose() {
    Link.ActiveDevice = nullptr;
}

}  // namespace virlok
