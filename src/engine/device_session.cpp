#include "engine/device_session.h"

#include <algorithm>
#include <utility>

namespace virlok {

DeviceSession::DeviceSession(SessionEvents& events, SessionTimers& timers, SessionSetup setup)
    : events_(events),
      timers_(timers),
      update_(link_, state_, *this, monitor_, setup.image, std::move(setup.inhibitor),
              std::move(setup.endCompanion)),
      tracker_(link_, state_, *this, update_, setup.simulated, std::move(setup.enumerate)) {
    state_.ModelText = setup.modelText;
    update_.keepRecords(std::move(setup.history), std::move(setup.face));
    update_.lossCheck([this](const FeatureDevice& device) { return lossArriving(device); });
    // The tracking takes up what waited for the update before the face hears of its end.
    update_.onEnded([this] {
        tracker_.updateEnded();
        const TransferResult& failure = update_.failureReason();
        events_.updateEnded(
            update_.outcome(),
            failure ? QString() : QString::fromStdString(transferFailureText(failure)));
    });
}

DeviceSession::~DeviceSession() {
    reader_.reset();
    link_.detach();
}

// The status line shows what a tick ends with, once: held for the tick.
void DeviceSession::pollTick() {
    const StatusHold::During tick(status_);
    deliverInputReports();
    tracker_.pollTick();
    monitor_.tick();
}

// A report whose hand-over never came (its device went first) says nothing of the device this
// update writes, even where a new device object took the old one's place.
void DeviceSession::startUpdate() {
    forgetLossArriving(nullptr);
    update_.start();
}

void DeviceSession::inputReportArriving(const FeatureDevice& device) {
    std::lock_guard lock(lossMutex_);
    lossArriving_.push_back(&device);
}

bool DeviceSession::lossArriving(const FeatureDevice& device) const {
    std::lock_guard lock(lossMutex_);
    return std::find(lossArriving_.begin(), lossArriving_.end(), &device) != lossArriving_.end();
}

// nullptr: every device's.
void DeviceSession::forgetLossArriving(const FeatureDevice* device) {
    std::lock_guard lock(lossMutex_);
    if (device == nullptr) {
        lossArriving_.clear();
    } else {
        std::erase(lossArriving_, device);
    }
}

// Once the tracking has the report, the device is no longer in use: a later plug-in of the
// same object is a device like any other.
void DeviceSession::inputReport(FeatureDevice& device) {
    forgetLossArriving(&device);
    tracker_.inputReport(device);
}

void DeviceSession::service(ServiceCommand command) {
    switch (command) {
        case ServiceCommand::EraseChip:
            service_.eraseChip();
            break;
        case ServiceCommand::EraseWriteBits:
            service_.eraseWriteBits();
            break;
        case ServiceCommand::WriteNumber:
            service_.writeNumber();
            break;
        case ServiceCommand::EraseOptionBits:
            service_.eraseOptionBits();
            break;
        case ServiceCommand::Service20:
            service_.service20();
            break;
        case ServiceCommand::EraseAndFinish:
            service_.eraseAndFinish();
            break;
    }
}

void DeviceSession::own(std::unique_ptr<FeatureDevice> connection, const HidDeviceInfo& info,
                        HidBackend& backend) {
    reader_.reset();
    owned_ = std::move(connection);
    tracker_.attachOpened(*owned_, info);
    reader_ = backend.startReading(info, [this](const std::vector<std::uint8_t>&) {
        inputReportArriving(*owned_);
        inputReportArrived_.store(true);
    });
}

const PollReading& DeviceSession::poll() {
    pollTick();
    return monitor_.lastReading();
}

UpdateOutcome DeviceSession::update(const StopRequested& stopRequested) {
    forgetLossArriving(nullptr);
    return update_.runBlocking({.sleep = [this](int milliseconds) { sleepMs(milliseconds); },
                                .stopRequested = stopRequested,
                                .deliverEvents = [this] { deliverInputReports(); }});
}

// An input report, read on the reader's thread, reaches the tracking on the session's.
void DeviceSession::deliverInputReports() {
    if (owned_ && inputReportArrived_.exchange(false)) {
        inputReport(*owned_);
    }
}

void DeviceSession::appendLine(std::string_view line) {
    events_.line(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
}

// What the status line says is shown before the box, as it stands.
void DeviceSession::showBox(std::string_view text, std::string_view caption) {
    status_.flush();
    events_.notice(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                   QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
}

void DeviceSession::showBattery(unsigned millivolts, bool low) {
    events_.battery(millivolts, low);
}

bool DeviceSession::goOnDespiteBattery(const QString& question) {
    status_.flush();
    return events_.goOnDespiteBattery(question);
}

}  // namespace virlok
