#pragma once

#include <cstdint>
#include <span>

#include "device/connection_state.h"
#include "device/engine_report.h"
#include "device/exchange.h"
#include "update/update_running.h"

namespace virlok {

// How the last update ended, or that it is still on its way.
enum class UpdateOutcome {
    None,
    Running,
    Succeeded,
    // The image is the build's placeholder and the device a real one: nothing was sent.
    ImageRefused,
    // The preparation or the marker write before the erase failed.
    PrepareFailed,
    EraseFailed,
    // A block was not confirmed, or its sum did not match.
    BlockFailed,
    // The final marker write failed: every block is in, the firmware is still marked not valid.
    CompletionFailed,
    // The device went away, or the caller stopped the update.
    Stopped,
};

// The firmware update of one device: preparation and erase, the image in bursts of verified
// blocks, and the completion that marks the firmware valid. Driven by the Burst and
// Completion timers it switches through the report.
class UpdateEngine {
public:
    // `image` must be exactly the image window's size; it is sent as it stands. An image that
    // may not be sent (the placeholder, to a real device) makes every start a refusal.
    UpdateEngine(DeviceLink& link, ConnectionState& connection, EngineReport& report,
                 std::span<const std::uint8_t> image, bool imageMayBeSent = true);

    void start();
    void burstTick();
    void completionTick();
    // Ends a running update between two blocks; the firmware stays marked not valid.
    void stop();
    // The device in use went away.
    void announceStopped();
    UpdateOutcome outcome() const { return outcome_; }

    // The image window and the writer's cursor.
    std::int32_t FirstAddress = 0;
    std::int32_t EndAddress = 0;
    std::int32_t WriteAddress = 0;
    // From the erase until the firmware is marked valid or the update stops; keeps the
    // computer from suspending meanwhile.
    UpdateRunningFlag UpdateRunning;
    // Counts the starts: a message box that returns late may only stop the update that
    // opened it.
    std::uint64_t UpdateNumber = 0;

private:
    bool markFirmware(std::uint8_t marker);
    void stopUpdate(UpdateOutcome outcome);
    void stopUpdateIfStill(std::uint64_t update, UpdateOutcome outcome);
    bool writeBurst();

    DeviceLink& Link;
    ConnectionState& Connection;
    EngineReport& View;
    std::span<const std::uint8_t> image_;
    bool imageMayBeSent_;
    UpdateOutcome outcome_ = UpdateOutcome::None;
};

}  // namespace virlok
