// The image transfer: bursts of verified blocks on Timer2, then the completion on Timer3.

#include "device/commands.h"
#include "platform/error.h"
#include "platform/message_box.h"
#include "ui/tmform.h"
#include "update/image_block.h"
#include "update/update_texts.h"

namespace virlok {

void TMForm::Timer2Timer() {
    Timer2->setEnabled(false);
    Pr1->setMaximum(EndAddress - FirstAddress);
    if (WriteAddress >= EndAddress) {
        Timer3->setEnabled(true);
        return;
    }
    if (writeBurst()) {
        Timer2->setEnabled(true);
    }
}

// Sends one burst of blocks; false when a block was not confirmed and the update stopped.
// Firmware is only marked valid after every block was written and confirmed, so the first
// block that fails ends the transfer. The bar moves once a burst, not with every block:
// setting its value costs Qt several times a block's own exchange (it works out each time
// whether the bar needs a repaint, and repaints it on the spot). A block left unconfirmed
// leaves the bar at the last whole burst, never ahead of what the device confirmed.
bool TMForm::writeBurst() {
    const std::span<const std::uint8_t, ImageSize> image = Firmware.bytes();
    const std::uint64_t update = UpdateNumber;
    const std::int32_t burst = (EndAddress - FirstAddress) / BurstsPerImage;
    for (std::int32_t count = 0; count < burst; count += BlockSize) {
        const std::size_t offset = static_cast<std::size_t>(WriteAddress - FirstAddress);
        const std::uint16_t sum =
            fillBlockRequest(Link.RequestReport, WriteAddress,
                             image.subspan(offset).first<BlockSize>(), ModelCode == ModelCode18);
        WriteAddress += BlockSize;
        bool confirmed = false;
        try {
            confirmed = Link.ExchangeCommand(Cmd::WriteBlock, true);
        } catch (const VirlokError&) {
            stopUpdate();
            return false;
        }
        if (!confirmed) {
            stopUpdateIfStill(update);
            return false;
        }
        if (sum != answeredSum(Link.ResponseReport)) {
            ShowMessageBox(SumMismatchBoxText, {});
            stopUpdateIfStill(update);
            return false;
        }
    }
    Pr1->setValue(WriteAddress - FirstAddress);
    return true;
}

void TMForm::Timer3Timer() {
    // Off first: a box opened by the marker write runs the event loop, and a second tick
    // there would complete the update twice.
    Timer3->setEnabled(false);
    const std::uint64_t update = UpdateNumber;
    if (!markFirmware(MarkerValid)) {
        stopUpdateIfStill(update);
        return;
    }
    UpdateRunning = false;
    Timer1->setEnabled(true);
    LB->append(UpdateSucceededLine);
    B1->setEnabled(false);
}

}  // namespace virlok
