/*
 * Ties one opened device to the update engine without a window. The constructor hands the open
 * connection to the tracker and then starts a reader, whose callback does no more than raise an
 * atomic flag. The session's own thread takes the flag down in poll() and, through a callback,
 * during update(), and only then tells the tracker. What the engine reports on the way comes back
 * through the overrides and goes to the caller's output functions.
 */
#include "cli/device_session.h"

namespace virlok::cli {

DeviceSession::DeviceSession(std::unique_ptr<FeatureDevice> connection, const HidDeviceInfo& info,
                             HidBackend& backend, SessionOutput output, UpdateImage image,
                             SessionSafeguards safeguards)
    : connection_(std::move(connection)),
      output_(std::move(output)),
      lowBattery_(safeguards.lowBattery),
      update_(link_, state_, *this, monitor_, image, std::move(safeguards.inhibitor),
              std::move(safeguards.endCompanion)),
      tracker_(link_, state_, *this, update_, backend.simulated(), [] {}) {
    tracker_.attachOpened(*connection_, info);
    reader_ = backend.startReading(
        info, [this](const std::vector<std::uint8_t>&) { inputReportArrived_.store(true); });
}

const PollReading& DeviceSession::poll() {
    deliverInputReports();
    monitor_.tick();
    return monitor_.lastReading();
}

UpdateOutcome DeviceSession::update(const StopRequested& stopRequested) {
    return update_.runBlocking({.sleep = output_.sleep,
                                .stopRequested = stopRequested,
                                .deliverEvents = [this] { deliverInputReports(); }});
}

void DeviceSession::deliverInputReports() {
    // exchange() reads and clears in one step, so a report arriving during the tracker's call
    // raises the flag anew for the next round. Several reports before one call count as one.
    if (inputReportArrived_.exchange(false)) {
        tracker_.inputReport(*connection_);
    }
}

void DeviceSession::appendLine(std::string_view line) {
    output_.line(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
}

// Nobody is there to close a box: the text goes with the other lines.
void DeviceSession::showBox(std::string_view text, std::string_view /*caption*/) {
    appendLine(text);
}

void DeviceSession::sleepMs(int milliseconds) {
    output_.sleep(milliseconds);
}

void DeviceSession::setProgress(int value) {
    output_.progress(value, progressMaximum_);
}

}  // namespace virlok::cli
