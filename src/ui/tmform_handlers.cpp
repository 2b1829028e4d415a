// The window's event handlers. Each posts a request to the device session, which holds every
// rule; the window only shows what the session reports.

#include "engine/connection_texts.h"
#include "platform/companion.h"
#include "ui/tmform.h"

namespace virlok {

void TMForm::FormCreate() {
    setWindowTitle("Прошивка версии " + FirmwareVersionText + " для Вирлок18 ");
    B1->setText(QStringLiteral("Обновление прошивки"));
    L33->setText(QStringLiteral("Серийный номер"));
    L33->adjustSize();
    L44->setText(QStringLiteral("Батарейка"));
    L44->adjustSize();
    Button1->setText(QStringLiteral("Очистка экрана"));
}

// What the start leaves until the window is on the screen, in this order: the companion's end,
// the image line, and the system's devices. None of it shows before then, and each would hold
// up the first paint (the companion's end reads every process's entry in /proc).
void TMForm::completeStart() {
    terminateCompanion();
    announceFirmware();
    Session->start();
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
    // Its signature, the version and the key each on a line the list shows whole, or why no
    // device will be given it; then the keys passed over.
    if (Firmware.signer()) {
        LB->append(QStringLiteral("Версия ") + QString::fromStdString(*Firmware.version()));
        LB->append(QStringLiteral("Ключ ") + QString::fromStdString(*Firmware.signer()));
    } else if (const std::string signature = Firmware.signatureWords(); !signature.empty()) {
        LB->appendFitted(QString::fromStdString(signature));
    }
    for (const std::string& note : Firmware.notes()) {
        LB->appendFitted(QString::fromStdString(note));
    }
}

void TMForm::FormClose() {
    Session->close();
}

void TMForm::B1Click() {
    Session->startUpdate();
}

void TMForm::Button1Click() {
    LB->clearLines();
}

void TMForm::LBClick() {}

// The maintenance buttons below the visible area. An error is left to the default report.
void TMForm::Button2Click() {
    Session->service(ServiceCommand::EraseChip);
}

void TMForm::B5Click() {
    Session->service(ServiceCommand::EraseWriteBits);
}

void TMForm::Button4Click() {
    Session->service(ServiceCommand::WriteNumber);
}

void TMForm::Button3Click() {
    Session->service(ServiceCommand::EraseOptionBits);
}

void TMForm::Button6Click() {
    Session->service(ServiceCommand::Service20);
}

void TMForm::Timer4Timer() {
    Timer4->setEnabled(false);
    Session->service(ServiceCommand::EraseAndFinish);
}

}  // namespace virlok
