#include "engine/device_session.h"

#include <algorithm>
#include <utility>

#include "engine/battery_guard.h"
#include "engine/update_texts.h"

namespace virlok {

DeviceSession::DeviceSession(SessionEvents& events, SessionLoop& loop, SessionSetup setup)
    : events_(events),
      loop_(loop),
      update_(link_, state_, events_, loop_, monitor_, setup.image, std::move(setup.inhibitor),
              std::move(setup.endCompanion)),
      tracker_(link_, state_, events_, loop_, update_, setup.simulated,
               std::move(setup.enumerate)) {
    state_.ModelText = setup.modelText;
    update_.keepRecords(std::move(setup.history), std::move(setup.face));
    update_.lossCheck([this](const FeatureDevice& device) { return lossArriving(device); });
    // The tracking takes up what waited for the update before the face hears of its end.
    update_.onEnded([this] {
        updatesEnded_.fetch_add(1);
        tracker_.updateEnded();
        events_.updateEnded(update_.outcome(),
                            QString::fromStdString(transferFailureText(update_.failureReason())));
    });
}

DeviceSession::~DeviceSession() {
    reader_.reset();
    link_.detach();
}

void DeviceSession::pollTick() {
    takeOwnedReports();
    tracker_.pollTick();
    monitor_.tick();
}

void DeviceSession::startUpdate(RequestStamp madeAt) {
    if (madeAt == stamp()) {
        update();
    }
}

void DeviceSession::inputReportArriving(const FeatureDevice& device) {
    std::lock_guard lock(lossMutex_);
    lossArriving_.push_back(&device);
}

bool DeviceSession::lossArriving(const FeatureDevice& device) const {
    std::lock_guard lock(lossMutex_);
    return std::find(lossArriving_.begin(), lossArriving_.end(), &device) != lossArriving_.end();
}

void DeviceSession::forgetLossArriving(const FeatureDevice& device) {
    std::lock_guard lock(lossMutex_);
    std::erase(lossArriving_, &device);
}

// Once the tracking has the report, the device is no longer in use: a later plug-in of the
// same object is a device like any other.
void DeviceSession::inputReport(FeatureDevice& device) {
    forgetLossArriving(device);
    tracker_.inputReport(device);
}

// A report whose hand-over never came, as its device went first, says nothing of whatever
// device object takes the old one's place.
void DeviceSession::removed(const FeatureDevice& device) {
    forgetLossArriving(device);
    tracker_.removed(device);
}

void DeviceSession::service(ServiceCommand command, RequestStamp madeAt) {
    if (madeAt != stamp()) {
        events_.line(ServiceRefusedLine);
        return;
    }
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

std::optional<UpdateOutcome> DeviceSession::startRefusal(LowBattery lowBattery,
                                                         OlderImage olderImage,
                                                         SameVersion sameVersion) {
    if (const std::optional<ImageRefusal> refusal = update_.imageRefusal()) {
        return refusal->outcome;
    }
    const PollReading& reading = poll();
    if (!reading.marker) {
        return UpdateOutcome::Unanswered;
    }
    if (olderImage == OlderImage::Refuse && olderImageReason(update_.image(), reading)) {
        return UpdateOutcome::OlderVersion;
    }
    if (sameVersion == SameVersion::Skip && upToDate(update_.image(), reading)) {
        return UpdateOutcome::UpToDate;
    }
    if (lowBattery == LowBattery::Refuse && checkBattery(reading) != BatteryCheck::Enough) {
        return UpdateOutcome::BatteryRefused;
    }
    return std::nullopt;
}

// What the devices reported before the start is taken up first: a device whose input report
// came after the click is going, and is not erased.
UpdateOutcome DeviceSession::update() {
    loop_.takeDeviceReports();
    return update_.run();
}

// An input report, read on the reader's thread, reaches the tracking on the session's.
void DeviceSession::takeOwnedReports() {
    if (owned_ && inputReportArrived_.exchange(false)) {
        inputReport(*owned_);
    }
}

void DeviceSession::LinkHost::appendLine(std::string_view line) {
    session_.events_.line(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
}

// What the status line says is shown before the box, as it stands.
void DeviceSession::LinkHost::showBox(std::string_view text, std::string_view caption) {
    session_.monitor_.flushStatus();
    session_.events_.notice(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
        QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
}

}  // namespace virlok
