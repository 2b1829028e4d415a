// The update: erase the image window and mark the firmware as not valid, write the image in
// bursts of verified blocks, then mark it valid.

#include "engine/update_engine.h"

#include "engine/battery_guard.h"
#include "engine/connection_texts.h"
#include "engine/firmware_version.h"
#include "engine/update_texts.h"
#include "platform/error.h"
#include "platform/hid/hid_backend.h"
#include "protocol/commands.h"
#include "protocol/image_block.h"

namespace virlok {

namespace {

// Erase units of 0x800 bytes: unit 8 starts at 0x4000, unit 0x40 at 0x20000.
constexpr std::uint8_t FirstEraseUnit = 0x08;
constexpr std::uint8_t EndEraseUnit = 0x40;
constexpr std::uint8_t Erased = 0xFF;

}  // namespace

UpdateEngine::UpdateEngine(DeviceLink& link, ConnectionState& connection, SessionEvents& events,
                           SessionLoop& loop, const StatusMonitor& monitor, UpdateImage image,
                           SleepInhibitorSource inhibitor, CompanionEnd endCompanion)
    : link_(link),
      connection_(connection),
      events_(events),
      loop_(loop),
      monitor_(monitor),
      image_(std::move(image)),
      inhibitorSource_(std::move(inhibitor)),
      endCompanion_(std::move(endCompanion)) {
    if (image_.bytes.size() != static_cast<std::size_t>(ImageSize)) {
        throw VirlokError("Образ прошивки должен занимать " + std::to_string(ImageSize) +
                          " байт, а не " + std::to_string(image_.bytes.size()));
    }
}

// Whatever way it ends, the listener hears of the end once, after everything. A stop asked
// for before the start (Ctrl-C while the command line asked its question) starts nothing.
UpdateOutcome UpdateEngine::run() {
    if (loop_.stopRequested()) {
        outcome_ = UpdateOutcome::None;
        return outcome_;
    }
    beginUpdate();
    if (running_) {
        writeImage();
    }
    announceEnd();
    return outcome_;
}

void UpdateEngine::beginUpdate() {
    failureReason_ = {};
    recordId_.reset();
    blocksConfirmed_ = 0;
    endReason_.clear();
    events_.clearLines();
    events_.line(connectedLine(connection_.ModelText));
    // Without a device nothing is sent and the poll goes on, as before the start.
    if (link_.ActiveDevice == nullptr) {
        outcome_ = UpdateOutcome::PrepareFailed;
        return;
    }
    if (const std::optional<ImageRefusal> refusal = imageRefusal()) {
        events_.line(QString::fromStdString(refusal->reason));
        outcome_ = refusal->outcome;
        recordRefusal(outcome_, refusal->reason);
        return;
    }
    if (!versionAllowsStart()) {
        outcome_ = UpdateOutcome::OlderVersion;
        recordRefusal(outcome_, olderImageReason(image_, monitor_.lastReading())
                                    .value_or(OlderImageNotConfirmedReason));
        return;
    }
    if (!batteryAllowsStart()) {
        outcome_ = UpdateOutcome::BatteryRefused;
        recordRefusal(outcome_, BatteryNotConfirmedReason);
        return;
    }
    // The measuring program polls the device too: a request of its own between two of the
    // update's would take an answer meant for the update, or change the request it echoes.
    const CompanionOutcome companion = endCompanion_();
    if (!companion.others.empty()) {
        events_.line(foreignCompanionLine(companion.others));
    }
    if (!companion.ended) {
        events_.line(CompanionAliveLine);
        outcome_ = UpdateOutcome::CompanionAlive;
        recordRefusal(outcome_, CompanionAliveLine.toStdString());
        return;
    }
    outcome_ = UpdateOutcome::PrepareFailed;
    // Its input report, come since the click or during the question, says it is going.
    if (reportedLost(link_.ActiveDevice)) {
        return;
    }
    FirstAddress = ImageFirstAddress;
    EndAddress = ImageEndAddress;
    WriteAddress = FirstAddress;
    loop_.switchPoll(false);
    target_ = link_.ActiveDevice;
    targetKey_ = link_.activeKey();
    setRunning(true);
    events_.updateEnabled(false);
    // On record before anything of the firmware is touched: an update that a crash, a kill or
    // a power loss cuts off is left in the history without an end.
    beginRecord();
    connection_.SerialRead = false;
    try {
        // The firmware is marked not valid before anything of it is destroyed: an erase whose
        // answer is lost, or a device pulled out right after it, must not leave an erased
        // program marked valid. It goes first, so that 0x13, which may arm the erase, is
        // directly followed by it.
        if (!markFirmware(MarkerErased)) {
            stopUpdate(UpdateOutcome::PrepareFailed, exchangeFailure());
            return;
        }
        link_.ExchangeCommand(Cmd::PrepareUpdate, false);
        link_.RequestReport[Arg1] = FirstEraseUnit;
        link_.RequestReport[Arg2] = EndEraseUnit - FirstEraseUnit;
        // A failed exchange, or one whose request never reached the device, leaves an older
        // answer in the buffer, which proves nothing.
        const bool erased = link_.ExchangeCommand(Cmd::EraseProgram, false) &&
                            link_.RequestDelivered && link_.ResponseReport[1] == Erased &&
                            link_.ResponseReport[2] == Erased;
        if (!erased) {
            events_.line(EraseFailedLine);
            stopUpdate(UpdateOutcome::EraseFailed, exchangeFailure());
            return;
        }
        events_.line(EraseSucceededLine);
        outcome_ = UpdateOutcome::Running;
    } catch (const VirlokError&) {
        stopUpdate(UpdateOutcome::PrepareFailed);
        return;
    }
    events_.status(UpdateLabelText);
}

// A device that browns out half-way through the writing is left without a working program:
// a low battery, or one the poll could not read, starts nothing unless the user says so. The
// user may unplug or swap the device while the question is open: the answer counts only for
// the device it was about, as the devices are listed once it is given.
bool UpdateEngine::batteryAllowsStart() {
    const PollReading& reading = monitor_.lastReading();
    const BatteryCheck check = checkBattery(reading);
    if (check == BatteryCheck::Enough) {
        return true;
    }
    const FeatureDevice* asked = link_.ActiveDevice;
    const std::string askedKey = link_.activeKey();
    const bool goOn = events_.goOnDespiteBattery(batteryQuestion(check, reading));
    return stillAsked(asked, askedKey) && goOn;
}

// An image older than the device's valid firmware would take back what a later update brought:
// it is written only when the user says so, and a device whose firmware is not valid takes any
// image it may be given.
bool UpdateEngine::versionAllowsStart() {
    const std::optional<std::string> older = olderImageReason(image_, monitor_.lastReading());
    if (!older) {
        return true;
    }
    const FeatureDevice* asked = link_.ActiveDevice;
    const std::string askedKey = link_.activeKey();
    const bool goOn = events_.goOnWithOlderImage(olderImageQuestion(*older));
    return stillAsked(asked, askedKey) && goOn;
}

bool UpdateEngine::stillAsked(const FeatureDevice* asked, const std::string& askedKey) {
    loop_.lookAtDevicesAgain();
    return link_.ActiveDevice == asked && link_.activeKey() == askedKey;
}

std::optional<ImageRefusal> UpdateEngine::imageRefusal() const {
    if (image_.refusal) {
        return image_.refusal;
    }
    if (image_.placeholder && !link_.activeIsSimulated()) {
        return ImageRefusal{UpdateOutcome::ImageRefused, PlaceholderRefusedLine.toStdString()};
    }
    return std::nullopt;
}

// The bursts with their pauses, then the completion after a longer one. Between two bursts
// the devices' reports are taken, which may leave the erased device no longer in use: the
// update asks after each, and ends there; so does a stop the face asked for.
void UpdateEngine::writeImage() {
    events_.progressMaximum(EndAddress - FirstAddress);
    for (;;) {
        const bool written = WriteAddress >= EndAddress;
        loop_.sleepMs(written ? CompletionIntervalMs : BurstIntervalMs);
        loop_.takeDeviceReports();
        if (!stillOnTarget()) {
            return;
        }
        if (loop_.stopRequested()) {
            stopUpdate(UpdateOutcome::Stopped);
            return;
        }
        if (written) {
            complete();
            return;
        }
        if (!writeBurst()) {
            return;
        }
        events_.progress(WriteAddress - FirstAddress);
    }
}

// Sends one burst of blocks; false when a block was not confirmed and the update stopped.
// Firmware is only marked valid after every block was written and confirmed, so the first
// block that fails ends the transfer. The caller moves the bar once a burst, not with every
// block: a window's bar costs several times a block's own exchange. A block left unconfirmed
// leaves the bar at the last whole burst, never ahead of what the device confirmed.
bool UpdateEngine::writeBurst() {
    const std::int32_t burst = (EndAddress - FirstAddress) / BurstsPerImage;
    for (std::int32_t count = 0; count < burst; count += BlockSize) {
        if (!stillOnTarget()) {
            return false;
        }
        // A device that answers slowly takes up to usbhid's 5 s a block: a stop waits for the
        // block in flight, not for the rest of the burst.
        if (loop_.stopRequested()) {
            stopUpdate(UpdateOutcome::Stopped);
            return false;
        }
        const std::size_t offset = static_cast<std::size_t>(WriteAddress - FirstAddress);
        const std::uint16_t sum = fillBlockRequest(link_.RequestReport, WriteAddress,
                                                   image_.bytes.subspan(offset).first<BlockSize>(),
                                                   connection_.ModelCode == ModelCode18);
        WriteAddress += BlockSize;
        bool confirmed = false;
        try {
            confirmed = link_.ExchangeCommand(Cmd::WriteBlock, true);
        } catch (const VirlokError&) {
            stopUpdate(UpdateOutcome::BlockFailed);
            return false;
        }
        if (!confirmed) {
            stopUpdate(UpdateOutcome::BlockFailed, exchangeFailure());
            return false;
        }
        if (sum != answeredSum(link_.ResponseReport)) {
            endReason_ = BlockSumMismatchReason;
            events_.notice(SumMismatchBoxText, {});
            stopUpdate(UpdateOutcome::BlockFailed);
            return false;
        }
        ++blocksConfirmed_;
    }
    return true;
}

void UpdateEngine::complete() {
    if (!stillOnTarget()) {
        return;
    }
    if (!markFirmware(MarkerValid)) {
        stopUpdate(UpdateOutcome::CompletionFailed, exchangeFailure());
        return;
    }
    setRunning(false);
    outcome_ = UpdateOutcome::Succeeded;
    loop_.switchPoll(true);
    events_.line(UpdateSucceededLine);
    events_.updateEnabled(false);
}

// Blocks and the final marker go to the device that was erased, or nowhere: a device that
// took its place in the meantime was never erased by this update. The device in use changes
// only when the erased one is lost, so that ends the update; its input report ends it as soon
// as it arrives, at the next transfer, before the tracking has taken it up.
bool UpdateEngine::stillOnTarget() {
    if (link_.ActiveDevice == target_ && link_.activeKey() == targetKey_ &&
        !reportedLost(target_)) {
        return true;
    }
    stopUpdate(UpdateOutcome::DeviceLost);
    return false;
}

bool UpdateEngine::reportedLost(const FeatureDevice* device) const {
    return lost_ && device != nullptr && lost_(*device);
}

// A write answered with an earlier request's echo, while its own request never reached the
// device, proves nothing.
bool UpdateEngine::markFirmware(std::uint8_t marker) {
    return link_.WriteParamByte(FirmwareMarkerAddress, marker) && link_.RequestDelivered;
}

// The read that failed the exchange; otherwise, the sends that never got the request through,
// which leave an older answer to be taken for this one's.
TransferResult UpdateEngine::exchangeFailure() const {
    return link_.lastTransfer().failed() ? link_.lastTransfer() : link_.requestTransfer();
}

// The one way a running update ends short of its completion: the device is left waiting
// for a complete update, and the poll comes back on, so the window shows the device's state
// and offers the update again.
void UpdateEngine::stopUpdate(UpdateOutcome outcome, const TransferResult& reason) {
    outcome_ = outcome;
    failureReason_ = reason;
    setRunning(false);
    events_.line(UpdateStoppedLine);
    loop_.switchPoll(true);
}

// The inhibitor is held exactly while an update runs: a firmware write cut off by suspend
// leaves the device without a program.
void UpdateEngine::setRunning(bool running) {
    if (running && !running_) {
        inhibitor_ = inhibitorSource_(QStringLiteral("Обновление прошивки Вирлок-18"));
        events_.serviceEnabled(false);
    } else if (!running && running_) {
        inhibitor_.reset();
        events_.serviceEnabled(true);
        target_ = nullptr;
        targetKey_.clear();
        endToTell_ = true;
    }
    running_ = running;
}

// The listener hears of the end once, from run() alone, once the engine has said and switched
// all it had to, so that what it does in turn (choosing the device in use again) comes after.
void UpdateEngine::announceEnd() {
    if (endToTell_) {
        endToTell_ = false;
        endRecord();
        if (onEnded_) {
            onEnded_();
        }
    }
}

void UpdateEngine::keepRecords(std::shared_ptr<UpdateHistory> history, std::string face) {
    history_ = std::move(history);
    face_ = std::move(face);
}

UpdateRecord UpdateEngine::recordOfStart() const {
    const PollReading& reading = monitor_.lastReading();
    UpdateRecord record = recordFor(image_, face_);
    record.serial = monitor_.serial();
    record.device = nodeOfKey(link_.activeKey());
    record.versionBefore = reading.version;
    if (reading.marker) {
        record.markerBefore = *reading.marker;
    }
    return record;
}

void UpdateEngine::recordRefusal(UpdateOutcome outcome, const std::string& reason) {
    recordId_.reset();
    if (!history_) {
        return;
    }
    UpdateHistory::Written written = history_->addRefusal(recordOfStart(), outcome, reason);
    recordId_ = written.id;
    tell(written.notices);
}

void UpdateEngine::beginRecord() {
    openRecord_.reset();
    if (!history_) {
        return;
    }
    UpdateHistory::Written written = history_->begin(recordOfStart());
    openRecord_ = written.id;
    recordId_ = written.id;
    tell(written.notices);
}

void UpdateEngine::endRecord() {
    if (!history_ || !openRecord_) {
        return;
    }
    const std::string reason =
        failureReason_.failed() ? transferFailureText(failureReason_) : endReason_;
    UpdateHistory::Written written = history_->finish(
        *std::exchange(openRecord_, std::nullopt), outcomeWord(outcome_), reason, blocksConfirmed_);
    tell(written.notices);
}

void UpdateEngine::tell(const std::vector<QString>& notices) {
    for (const QString& notice : notices) {
        events_.line(notice);
    }
}

}  // namespace virlok
