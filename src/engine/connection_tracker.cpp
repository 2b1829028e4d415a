#include "engine/connection_tracker.h"

#include "engine/connection_texts.h"
#include "protocol/commands.h"

namespace virlok {

bool isVirlok18(const HidDeviceInfo& device) {
    return device.vendorId == VirlokVendorId && device.productId == VirlokProductId;
}

ConnectionTracker::ConnectionTracker(DeviceLink& link, ConnectionState& state,
                                     SessionEvents& events, SessionLoop& loop, UpdateEngine& update,
                                     bool simulated, std::function<void()> enumerate)
    : link_(link),
      state_(state),
      events_(events),
      loop_(loop),
      update_(update),
      simulated_(simulated),
      enumerate_(std::move(enumerate)) {}

bool ConnectionTracker::enumerated(FeatureDevice& device, const HidDeviceInfo& info,
                                   const std::function<Reservation()>& reserve) {
    state_.SerialRead = false;
    const bool another = updating() && link_.ActiveDevice != &device;
    if (isVirlok18(info) && !another && reserved(info, reserve)) {
        if (!state_.ConnectionAnnounced) {
            state_.ModelText = ModelNumberText;
            events_.title(deviceTitle(state_.ModelText));
            events_.line(connectedLine(state_.ModelText));
        }
        state_.ConnectionAnnounced = true;
        state_.StatusPolled = false;
        link_.attach(device, deviceKey(info), simulated_);
        state_.ModelCode = ModelCode18;
    }
    events_.serial({});
    return true;
}

// A device the system will not let us open, or that another program holds, is no device to
// work with. Either is told, with what to do, once per plug-in.
bool ConnectionTracker::reserved(const HidDeviceInfo& info,
                                 const std::function<Reservation()>& reserve) {
    const Reservation reservation = reserve();
    if (reservation.failure == OpenFailure::None) {
        return true;
    }
    if (!reservation.refusedBefore) {
        if (reservation.failure == OpenFailure::AccessDenied) {
            events_.line(AccessDeniedLine);
        } else if (reservation.failure == OpenFailure::Busy) {
            events_.line(busyLine(QString::fromStdString(info.path)));
        }
    }
    busyWaits_ = busyWaits_ || reservation.failure == OpenFailure::Busy;
    return false;
}

void ConnectionTracker::arrived() {
    if (updating()) {
        arrivalWaits_ = true;
        return;
    }
    state_.SerialRead = false;
    state_.ConnectionAnnounced = false;
    state_.StatusPolled = false;
    if (link_.ActiveDevice == nullptr) {
        enumerate_();
    }
}

// Only the device in use going away stops anything: a mouse unplugged elsewhere must not
// interrupt an update and leave the device half written. The device is let go and the bar
// emptied; a running update finds its device gone when it next asks, and ends itself.
void ConnectionTracker::removed(const FeatureDevice& device) {
    state_.SerialRead = false;
    if (link_.ActiveDevice != &device) {
        return;
    }
    if (state_.StatusPolled) {
        events_.line(disconnectedLine(state_.ModelText));
        state_.StatusPolled = false;
    }
    link_.detach();
    events_.progress(0);
    if (!updating()) {
        loop_.switchPoll(true);
    }
}

// The first scan's change event opens the way for the poll: a tick before it would find no
// device, however late the event loop started.
void ConnectionTracker::changed() {
    if (updating()) {
        changeWaits_ = true;
        return;
    }
    link_.detach();
    busyWaits_ = false;
    enumerate_();
    state_.SerialRead = false;
    if (!firstScanSeen_) {
        firstScanSeen_ = true;
        loop_.switchPoll(true);
    }
}

void ConnectionTracker::createFailed() {
    state_.SerialRead = false;
}

// During an update only the updated device's own report counts: another device's says
// nothing about the one being written.
void ConnectionTracker::inputReport(const FeatureDevice& device) {
    if (updating() && link_.ActiveDevice != &device) {
        return;
    }
    state_.SerialRead = false;
    link_.detach();
}

void ConnectionTracker::closed() {
    link_.detach();
}

// Only while no device is in use: a device in use is never swapped for one that came free.
void ConnectionTracker::pollTick() {
    if (!busyWaits_ || updating() || link_.ActiveDevice != nullptr) {
        return;
    }
    busyWaits_ = false;
    enumerate_();
}

void ConnectionTracker::attachOpened(FeatureDevice& device, const HidDeviceInfo& info) {
    state_.ModelText = ModelNumberText;
    state_.ModelCode = ModelCode18;
    state_.ConnectionAnnounced = true;
    state_.StatusPolled = false;
    link_.attach(device, deviceKey(info), simulated_);
}

// What waited for the update is taken up as if it came now: an arrival to be announced, and
// the device in use chosen again.
void ConnectionTracker::updateEnded() {
    if (arrivalWaits_) {
        arrivalWaits_ = false;
        changeWaits_ = true;
        state_.ConnectionAnnounced = false;
        state_.StatusPolled = false;
    }
    if (changeWaits_) {
        changeWaits_ = false;
        changed();
    }
}

}  // namespace virlok
