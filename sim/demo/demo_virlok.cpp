/*
 * Passes each request to the simulated device first, then counts accepted block writes down to a
 * one-time input report or unplug. The mutex keeps the pending kind and its count consistent
 * between threads.
 */
#include "sim/demo/demo_virlok.h"

#include <utility>
#include <vector>

#include "protocol/commands.h"
#include "protocol/report.h"

namespace virlok {

void DemoVirlok::interruptAtBlock(Interruption interruption, int blocks) {
    std::lock_guard lock(mutex_);
    // A count of zero or less leaves nothing pending, which is how clearing works.
    pending_ = blocks > 0 ? interruption : Interruption::None;
    blocksLeft_ = blocks;
}

void DemoVirlok::clearInterruption() {
    interruptAtBlock(Interruption::None, 0);
}

Interruption DemoVirlok::pendingInterruption() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

int DemoVirlok::blocksBeforeInterruption() const {
    std::lock_guard lock(mutex_);
    return pending_ == Interruption::None ? 0 : blocksLeft_;
}

TransferResult DemoVirlok::SetFeature(const std::uint8_t* report, std::size_t length) {
    const TransferResult reached = device_.SetFeature(report, length);
    // A failed block write returns here, so it doesn't use up the countdown.
    if (reached.failed() || length != ReportSize || report[CommandByte] != Cmd::WriteBlock) {
        return reached;
    }
    // The lock is already released when the device is called below.
    switch (takeDueInterruption()) {
        case Interruption::InputReport:
            device_.sendInputReport(std::vector<std::uint8_t>(ReportSize, 0));
            break;
        case Interruption::Unplug:
            device_.unplugAfter(0);
            break;
        case Interruption::None:
            break;
    }
    return reached;
}

Interruption DemoVirlok::takeDueInterruption() {
    std::lock_guard lock(mutex_);
    // Armed with 3, the count passes 2 and 1 quietly; the third block makes it 0 and fires.
    if (pending_ == Interruption::None || --blocksLeft_ > 0) {
        return Interruption::None;
    }
    return std::exchange(pending_, Interruption::None);
}

}  // namespace virlok
