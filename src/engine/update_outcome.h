#pragma once

#include <string>

namespace virlok {

// How the last update ended, or that it is still on its way.
enum class UpdateOutcome {
    None,
    Running,
    Succeeded,
    // The image is the build's placeholder and the device a real one: nothing was sent.
    ImageRefused,
    // The battery was low or unread and the update was not confirmed: nothing was sent.
    BatteryRefused,
    // The measuring program could not be ended: nothing was sent.
    CompanionAlive,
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

// The outcome in the English word the history and the JSON output give it.
std::string outcomeWord(UpdateOutcome outcome);

}  // namespace virlok
