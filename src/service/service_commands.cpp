// The maintenance buttons below the visible area. An error is left to the default report.

#include "ui/tmform.h"

namespace virlok {

void TMForm::Button2Click() {
    Service.eraseChip();
}

void TMForm::B5Click() {
    Service.eraseWriteBits();
}

void TMForm::Button4Click() {
    Service.writeNumber();
}

void TMForm::Button3Click() {
    Service.eraseOptionBits();
}

void TMForm::Button6Click() {
    Service.service20();
}

void TMForm::Timer4Timer() {
    Timer4->setEnabled(false);
    Service.eraseAndFinish();
}

}  // namespace virlok
