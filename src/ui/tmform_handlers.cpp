// The window's event handlers. Each forwards to the engine, which holds every rule; the
// window only shows what the engine reports.

#include "engine/connection_texts.h"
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

void TMForm::FormClose() {
    Tracker.closed();
}

bool TMForm::HIDEnumerate(HidDevice& HidDev, int /*Idx*/) {
    return Tracker.enumerated(HidDev, HidDev.info(), [&] { return reserve(HidDev); });
}

Reservation TMForm::reserve(HidDevice& HidDev) {
    if (HID->CheckOut(HidDev) || HidDev.isCheckedOut()) {
        return {};
    }
    return {HidDev.openFailure(), HidDev.refusedCheckOuts() > 1};
}

void TMForm::HIDArrival(HidDevice& /*HidDev*/) {
    Tracker.arrived();
}

void TMForm::HIDRemoval(HidDevice& HidDev) {
    Tracker.removed(HidDev);
}

void TMForm::HIDDeviceChange() {
    Tracker.changed();
}

void TMForm::HIDDeviceCreateError(HidController::CreateError& error) {
    Tracker.createFailed();
    error.Handled = true;
}

void TMForm::HIDDeviceData(HidDevice& HidDev, const std::vector<std::uint8_t>& /*report*/) {
    Tracker.inputReport(HidDev);
}

void TMForm::Timer1Timer() {
    const StatusHold::During tick(status_);
    Tracker.pollTick();
    Monitor.tick();
}

void TMForm::B1Click() {
    Update.start();
}

void TMForm::Timer2Timer() {
    Update.burstTick();
}

void TMForm::Timer3Timer() {
    Update.completionTick();
}

void TMForm::Button1Click() {
    LB->clearLines();
}

void TMForm::LBClick() {}

// The maintenance buttons below the visible area. An error is left to the default report.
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
