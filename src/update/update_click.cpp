// The start of an update: erase the image window and mark the firmware as not valid.

#include "device/commands.h"
#include "device/connection_texts.h"
#include "platform/error.h"
#include "ui/tmform.h"
#include "update/image_block.h"
#include "update/update_texts.h"

namespace virlok {

namespace {

// Erase units of 0x800 bytes: unit 8 starts at 0x4000, unit 0x40 at 0x20000.
constexpr std::uint8_t FirstEraseUnit = 0x08;
constexpr std::uint8_t EndEraseUnit = 0x40;
constexpr std::uint8_t Erased = 0xFF;

}  // namespace

void TMForm::B1Click() {
    LB->clearLines();
    LB->append(connectedLine(ModelText));
    if (Firmware.isPlaceholder() && !DevicesSimulated) {
        LB->append(PlaceholderRefusedLine);
        return;
    }
    // Without a device nothing is sent and the poll goes on, as before the click.
    if (Link.ActiveDevice == nullptr) {
        return;
    }
    FirstAddress = ImageFirstAddress;
    EndAddress = ImageEndAddress;
    WriteAddress = FirstAddress;
    Timer1->setEnabled(false);
    Timer3->setEnabled(false);
    UpdateRunning = true;
    const std::uint64_t update = ++UpdateNumber;
    B1->setEnabled(false);
    SerialRead = false;
    try {
        // The firmware is marked not valid before anything of it is destroyed: an erase whose
        // answer is lost, or a device pulled out right after it, must not leave an erased
        // program marked valid. It goes first, so that 0x13, which may arm the erase, is
        // directly followed by it.
        if (!markFirmware(MarkerErased)) {
            stopUpdateIfStill(update);
            return;
        }
        Link.ExchangeCommand(Cmd::PrepareUpdate, false);
        Link.RequestReport[Arg1] = FirstEraseUnit;
        Link.RequestReport[Arg2] = EndEraseUnit - FirstEraseUnit;
        // A failed exchange, or one whose request never reached the device, leaves an older
        // answer in the buffer, which proves nothing.
        const bool erased = Link.ExchangeCommand(Cmd::EraseProgram, false) &&
                            Link.RequestDelivered && Link.ResponseReport[1] == Erased &&
                            Link.ResponseReport[2] == Erased;
        if (!erased) {
            LB->append(EraseFailedLine);
            stopUpdate();
            return;
        }
        LB->append(EraseSucceededLine);
        Timer2->setEnabled(true);
    } catch (const VirlokError&) {
        stopUpdateIfStill(update);
        return;
    }
    setTextOf(Label1, UpdateLabelText);
}

// A write answered with an earlier request's echo, while its own request never reached the
// device, proves nothing.
bool TMForm::markFirmware(std::uint8_t marker) {
    return Link.WriteParamByte(FirmwareMarkerAddress, marker) && Link.RequestDelivered;
}

// Every way out of an update other than a running transfer leaves the poll on, so the window
// shows the device's state and offers the update again.
void TMForm::stopUpdate() {
    Timer2->setEnabled(false);
    Timer3->setEnabled(false);
    announceStoppedUpdate();
    Timer1->setEnabled(true);
}

// A message box runs the event loop: meanwhile the device may have been replugged and a new
// update started, which the box of the older one must leave alone.
void TMForm::stopUpdateIfStill(std::uint64_t update) {
    if (update == UpdateNumber) {
        stopUpdate();
    }
}

// Which image an update would send, at start, so that a technician can tell which firmware
// a device gets.
void TMForm::announceFirmware() {
    LB->append(QString::fromStdString(Firmware.describe()));
}

// The removal of the device and a failed block can both end one update: say it once.
void TMForm::announceStoppedUpdate() {
    if (UpdateRunning) {
        UpdateRunning = false;
        LB->append(UpdateStoppedLine);
    }
}

}  // namespace virlok
