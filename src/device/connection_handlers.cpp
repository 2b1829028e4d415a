// Connection tracking: which of the system's HID devices is the device in use.

#include "device/commands.h"
#include "device/connection_texts.h"
#include "ui/tmform.h"

namespace virlok {

bool TMForm::HIDEnumerate(HidDevice& HidDev, int /*Idx*/) {
    SerialRead = false;
    if (HidDev.VendorID() == VirlokVendorId && HidDev.ProductID() == VirlokProductId &&
        reserve(HidDev)) {
        if (!ConnectionAnnounced) {
            ModelText = ModelNumberText;
            setWindowTitle(deviceTitle(ModelText));
            LB->append(connectedLine(ModelText));
        }
        ConnectionAnnounced = true;
        StatusPolled = false;
        Link.ActiveDevice = &HidDev;
        ModelCode = ModelCode18;
    }
    E1->setText({});
    return true;
}

// A device the system will not let us open is no device to work with. Refused access is the
// commonest trouble on Linux: it is told, with the fix, once per plug-in.
bool TMForm::reserve(HidDevice& HidDev) {
    if (HID->CheckOut(HidDev) || HidDev.isCheckedOut()) {
        return true;
    }
    if (HidDev.openFailure() == OpenFailure::AccessDenied && HidDev.refusedCheckOuts() == 1) {
        LB->append(AccessDeniedLine);
    }
    return false;
}

void TMForm::HIDArrival(HidDevice& /*HidDev*/) {
    SerialRead = false;
    ConnectionAnnounced = false;
    StatusPolled = false;
    if (Link.ActiveDevice == nullptr) {
        HID->Enumerate();
    }
}

// Only the device in use going away stops anything: a mouse unplugged elsewhere must not
// interrupt an update and leave the device half written.
void TMForm::HIDRemoval(HidDevice& HidDev) {
    SerialRead = false;
    if (Link.ActiveDevice != &HidDev) {
        return;
    }
    if (StatusPolled) {
        LB->append(disconnectedLine(ModelText));
        StatusPolled = false;
    }
    Timer1->setEnabled(true);
    Timer3->setEnabled(false);
    Timer2->setEnabled(false);
    Pr1->setValue(0);
    Link.ActiveDevice = nullptr;
    Update.announceStopped();
}

void TMForm::HIDDeviceChange() {
    Link.ActiveDevice = nullptr;
    HID->Enumerate();
    SerialRead = false;
}

void TMForm::HIDDeviceCreateError(HidController::CreateError& error) {
    SerialRead = false;
    error.Handled = true;
}

void TMForm::HIDDeviceData(HidDevice& /*HidDev*/, const std::vector<std::uint8_t>& /*report*/) {
    SerialRead = false;
    Link.ActiveDevice = nullptr;
}

}  // namespace virlok
