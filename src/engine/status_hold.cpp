/*
 * Passes status text straight to the callback, or keeps just the newest while a During lives; a
 * nested During restores the flag it found, so only the outermost one flushes.
 */
#include "engine/status_hold.h"

#include <utility>

namespace virlok {

StatusHold::StatusHold(std::function<void(const QString&)> show) : show_(std::move(show)) {}

void StatusHold::show(const QString& text) {
    if (holding_) {
        held_ = text;
    } else {
        show_(text);
    }
}

void StatusHold::flush() {
    if (held_) {
        // Emptied before the call, so a repeated flush shows nothing.
        show_(*std::exchange(held_, std::nullopt));
    }
}

StatusHold::During::During(StatusHold& hold) : hold_(hold), outer_(hold.holding_) {
    hold_.holding_ = true;
}

StatusHold::During::~During() {
    hold_.holding_ = outer_;
    if (!outer_) {
        hold_.flush();
    }
}

}  // namespace virlok
