#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/connection_state.h"
#include "engine/session_events.h"
#include "engine/status_monitor.h"
#include "engine/update_history.h"
#include "engine/update_image.h"
#include "engine/update_outcome.h"
#include "platform/companion.h"
#include "platform/sleep_inhibitor.h"
#include "protocol/exchange.h"

namespace virlok {

// Where an update's sleep inhibitor comes from; the system's power manager unless a caller
// (a test) gives its own.
using SleepInhibitorSource = std::function<std::unique_ptr<SleepInhibitor>(const QString& why)>;
// Ends the user's own processes of the measuring program and waits for them to be gone,
// bounded, naming other users' that it left alone. The system's own unless a caller (a test)
// gives its own.
using CompanionEnd = std::function<CompanionOutcome()>;

// The firmware update of one device: preparation and erase, the image in bursts of verified
// blocks, and the completion that marks the firmware valid. run() is the one driver of an
// update, for every face: it goes from the start to the end on the session's thread, with the
// pauses between two bursts and before the completion as its own waits, and takes what the
// devices reported between two bursts.
//
// The rules that keep a device safe live here, for every face: the placeholder image goes
// only to a simulated device; a low or unread battery (as the poll last read it) is asked
// about before anything is sent; the user's own measuring program is ended, and its end
// waited for, before the first request (another user's is named); an update writes only to the
// device it erased, whatever else is plugged in meanwhile; the computer is kept from suspending
// from the erase to every end; the maintenance commands are switched off while it runs; nothing but
// the update itself reaches the device until it has ended, as it is one call on the session's
// thread.
class UpdateEngine {
public:
    // The gaps between two bursts and before the completion.
    static constexpr int BurstIntervalMs = 1;
    static constexpr int CompletionIntervalMs = 2;

    // `image.bytes` must be exactly the image window's size; they are sent as they stand.
    // `monitor` tells the battery the device last reported.
    UpdateEngine(
        DeviceLink& link, ConnectionState& connection, SessionEvents& events, SessionLoop& loop,
        const StatusMonitor& monitor, UpdateImage image,
        SleepInhibitorSource inhibitor = inhibitSleep,
        CompanionEnd endCompanion = [] { return endCompanionAndWait(); });
    UpdateEngine(const UpdateEngine&) = delete;
    UpdateEngine& operator=(const UpdateEngine&) = delete;

    // The whole update of the device in use, from the start to the end, however it ends.
    UpdateOutcome run();

    UpdateOutcome outcome() const { return outcome_; }
    // Why the failed transfer that ended the last update failed: the marker write, the erase,
    // a block or the final marker. Success when it ended otherwise (done, refused, stopped,
    // answered wrongly).
    const TransferResult& failureReason() const { return failureReason_; }
    // From the erase until the firmware is marked valid or the update stops.
    bool running() const { return running_; }
    bool holdsSleepInhibitor() const { return inhibitor_ != nullptr; }
    // Why the image may not go to the device in use, decided without a word to it: the image
    // layer refused it (its signature, its signer's key, its manifest), or it is the
    // placeholder, made for the simulator, and the device a real one, which it would leave
    // without a working program. Asked before a start by a face that wants to say so early.
    std::optional<ImageRefusal> imageRefusal() const;
    // The image as the engine was given it.
    const UpdateImage& image() const { return image_; }
    // Told once whenever a running update has ended, however it ended.
    void onEnded(std::function<void()> listener) { onEnded_ = std::move(listener); }
    // Where this engine's updates are recorded, and as which face's: each is written before
    // its erase and completed at its end; a refusal that sends nothing is written whole. Without
    // it nothing is recorded.
    void keepRecords(std::shared_ptr<UpdateHistory> history, std::string face);
    // A refusal the face made before the update could start (the battery, a device that does
    // not answer), for the record: nothing was sent.
    void recordRefusal(UpdateOutcome outcome, const std::string& reason);
    // The record of the last update or refusal, where one was written.
    std::optional<std::int64_t> recordId() const { return recordId_; }
    // Asked before the erase, every block and the final marker: whether the device being
    // written is already known lost (its input report has arrived and is on its way to the
    // tracking).
    void lossCheck(std::function<bool(const FeatureDevice& device)> lost) {
        lost_ = std::move(lost);
    }

    // The image window and the writer's cursor.
    std::int32_t FirstAddress = 0;
    std::int32_t EndAddress = 0;
    std::int32_t WriteAddress = 0;

private:
    void beginUpdate();
    bool batteryAllowsStart();
    bool versionAllowsStart();
    // Whether the user's answer to a question before the start still counts: the device it
    // was about is still the one in use, as the devices are listed again.
    bool stillAsked(const FeatureDevice* asked, const std::string& askedKey);
    void writeImage();
    void complete();
    bool markFirmware(std::uint8_t marker);
    TransferResult exchangeFailure() const;
    bool writeBurst();
    bool stillOnTarget();
    // Whether the device's input report has arrived: it is going.
    bool reportedLost(const FeatureDevice* device) const;
    void stopUpdate(UpdateOutcome outcome, const TransferResult& reason = {});
    void setRunning(bool running);
    void announceEnd();
    UpdateRecord recordOfStart() const;
    void beginRecord();
    void endRecord();
    void tell(const std::vector<QString>& notices);

    DeviceLink& link_;
    ConnectionState& connection_;
    SessionEvents& events_;
    SessionLoop& loop_;
    const StatusMonitor& monitor_;
    // Its owner keeps the bytes alive as long as the engine, whoever made them.
    const UpdateImage image_;
    SleepInhibitorSource inhibitorSource_;
    CompanionEnd endCompanion_;
    std::unique_ptr<SleepInhibitor> inhibitor_;
    std::function<void()> onEnded_;
    std::function<bool(const FeatureDevice& device)> lost_;
    std::shared_ptr<UpdateHistory> history_;
    std::string face_;
    std::optional<std::int64_t> recordId_;
    // The running update's record, while it has no end.
    std::optional<std::int64_t> openRecord_;
    std::int64_t blocksConfirmed_ = 0;
    // Why the update ended where no transfer failed (a block's sum that did not match).
    std::string endReason_;
    // The device the running update erased, and the key that tells it from a later plug-in.
    const FeatureDevice* target_ = nullptr;
    std::string targetKey_;
    UpdateOutcome outcome_ = UpdateOutcome::None;
    TransferResult failureReason_;
    bool running_ = false;
    bool endToTell_ = false;
};

}  // namespace virlok
