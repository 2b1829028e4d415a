// The update: erase the image window and mark the firmware as not valid, write the image in
// bursts of verified blocks, then mark it valid.

#include "update/update_engine.h"

#include "device/commands.h"
#include "device/connection_texts.h"
#include "platform/error.h"
#include "update/image_block.h"
#include "update/update_texts.h"

namespace virlok {

namespace {

// Erase units of 0x800 bytes: unit 8 starts at 0x4000, unit 0x40 at 0x20000.
constexpr std::uint8_t FirstEraseUnit = 0x08;
constexpr std::uint8_t EndEraseUnit = 0x40;
constexpr std::uint8_t Erased = 0xFF;

}  // namespace

UpdateEngine::UpdateEngine(DeviceLink& link, ConnectionState& connection, EngineReport& report,
                           std::span<const std::uint8_t> image, bool imageMayBeSent)
    : Link(link),
      Connection(connection),
      View(report),
      image_(image),
      imageMayBeSent_(imageMayBeSent) {
    if (image.size() != static_cast<std::size_t>(ImageSize)) {
        throw VirlokError("Образ прошивки должен занимать " + std::to_string(ImageSize) +
                          " байт, а не " + std::to_string(image.size()));
    }
}

void UpdateEngine::start() {
    View.clearLines();
    View.addLine(connectedLine(Connection.ModelText));
    if (!imageMayBeSent_) {
        View.addLine(PlaceholderRefusedLine);
        outcome_ = UpdateOutcome::ImageRefused;
        return;
    }
    outcome_ = UpdateOutcome::PrepareFailed;
    // Without a device nothing is sent and the poll goes on, as before the start.
    if (Link.ActiveDevice == nullptr) {
        return;
    }
    FirstAddress = ImageFirstAddress;
    EndAddress = ImageEndAddress;
    WriteAddress = FirstAddress;
    View.switchTimer(EngineTimer::Poll, false);
    View.switchTimer(EngineTimer::Completion, false);
    UpdateRunning = true;
    const std::uint64_t update = ++UpdateNumber;
    View.enableUpdate(false);
    Connection.SerialRead = false;
    try {
        // The firmware is marked not valid before anything of it is destroyed: an erase whose
        // answer is lost, or a device pulled out right after it, must not leave an erased
        // program marked valid. It goes first, so that 0x13, which may arm the erase, is
        // directly followed by it.
        if (!markFirmware(MarkerErased)) {
            stopUpdateIfStill(update, UpdateOutcome::PrepareFailed);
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
            View.addLine(EraseFailedLine);
            stopUpdate(UpdateOutcome::EraseFailed);
            return;
        }
        View.addLine(EraseSucceededLine);
        outcome_ = UpdateOutcome::Running;
        View.switchTimer(EngineTimer::Burst, true);
    } catch (const VirlokError&) {
        stopUpdateIfStill(update, UpdateOutcome::PrepareFailed);
        return;
    }
    View.showStatus(UpdateLabelText);
}

void UpdateEngine::burstTick() {
    View.switchTimer(EngineTimer::Burst, false);
    View.setProgressMaximum(EndAddress - FirstAddress);
    if (WriteAddress >= EndAddress) {
        View.switchTimer(EngineTimer::Completion, true);
        return;
    }
    if (writeBurst()) {
        // The interval runs from before the bar's repaint, which the bar does at once: a wait
        // that began after it would add the painting to every pause between bursts.
        View.switchTimer(EngineTimer::Burst, true);
        View.setProgress(WriteAddress - FirstAddress);
    }
}

// Sends one burst of blocks; false when a block was not confirmed and the update stopped.
// Firmware is only marked valid after every block was written and confirmed, so the first
// block that fails ends the transfer. The caller moves the bar once a burst, not with every
// block: setting a window's bar costs several times a block's own exchange. A block left
// unconfirmed leaves the bar at the last whole burst, never ahead of what the device
// confirmed.
bool UpdateEngine::writeBurst() {
    const std::uint64_t update = UpdateNumber;
    const std::int32_t burst = (EndAddress - FirstAddress) / BurstsPerImage;
    for (std::int32_t count = 0; count < burst; count += BlockSize) {
        const std::size_t offset = static_cast<std::size_t>(WriteAddress - FirstAddress);
        const std::uint16_t sum = fillBlockRequest(Link.RequestReport, WriteAddress,
                                                   image_.subspan(offset).first<BlockSize>(),
                                                   Connection.ModelCode == ModelCode18);
        WriteAddress += BlockSize;
        bool confirmed = false;
        try {
            confirmed = Link.ExchangeCommand(Cmd::WriteBlock, true);
        } catch (const VirlokError&) {
            stopUpdate(UpdateOutcome::BlockFailed);
            return false;
        }
        if (!confirmed) {
            stopUpdateIfStill(update, UpdateOutcome::BlockFailed);
            return false;
        }
        if (sum != answeredSum(Link.ResponseReport)) {
            View.showNotice(SumMismatchBoxText);
            stopUpdateIfStill(update, UpdateOutcome::BlockFailed);
            return false;
        }
    }
    return true;
}

void UpdateEngine::completionTick() {
    // Off first: a box opened by the marker write runs the event loop, and a second tick
    // there would complete the update twice.
    View.switchTimer(EngineTimer::Completion, false);
    const std::uint64_t update = UpdateNumber;
    if (!markFirmware(MarkerValid)) {
        stopUpdateIfStill(update, UpdateOutcome::CompletionFailed);
        return;
    }
    UpdateRunning = false;
    outcome_ = UpdateOutcome::Succeeded;
    View.switchTimer(EngineTimer::Poll, true);
    View.addLine(UpdateSucceededLine);
    View.enableUpdate(false);
}

void UpdateEngine::stop() {
    stopUpdate(UpdateOutcome::Stopped);
}

// A write answered with an earlier request's echo, while its own request never reached the
// device, proves nothing.
bool UpdateEngine::markFirmware(std::uint8_t marker) {
    return Link.WriteParamByte(FirmwareMarkerAddress, marker) && Link.RequestDelivered;
}

// Every way out of an update other than a running transfer leaves the poll on, so the window
// shows the device's state and offers the update again.
void UpdateEngine::stopUpdate(UpdateOutcome outcome) {
    View.switchTimer(EngineTimer::Burst, false);
    View.switchTimer(EngineTimer::Completion, false);
    if (UpdateRunning) {
        outcome_ = outcome;
    }
    announceStopped();
    View.switchTimer(EngineTimer::Poll, true);
}

// A message box runs the event loop: meanwhile the device may have been replugged and a new
// update started, which the box of the older one must leave alone.
void UpdateEngine::stopUpdateIfStill(std::uint64_t update, UpdateOutcome outcome) {
    if (update == UpdateNumber) {
        stopUpdate(outcome);
    }
}

// The removal of the device and a failed block can both end one update: say it once.
void UpdateEngine::announceStopped() {
    if (UpdateRunning) {
        UpdateRunning = false;
        if (outcome_ == UpdateOutcome::Running) {
            outcome_ = UpdateOutcome::Stopped;
        }
        View.addLine(UpdateStoppedLine);
    }
}

}  // namespace virlok
