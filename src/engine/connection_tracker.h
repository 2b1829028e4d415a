#pragma once

#include <functional>

#include "engine/connection_state.h"
#include "engine/session_events.h"
#include "engine/update_engine.h"
#include "platform/hid/hid_backend.h"
#include "protocol/exchange.h"

namespace virlok {

// The one rule by which a device is taken for a Вирлок-18: its USB identity.
bool isVirlok18(const HidDeviceInfo& device);

// What reserving a listed device for this program came to.
struct Reservation {
    OpenFailure failure = OpenFailure::None;
    // This plug-in refused before: its line has been shown already.
    bool refusedBefore = false;
};

// Which of the system's devices is the device in use, for every face: the window's device
// events and the command line's attach step come here. It announces a device once per
// plug-in, tells once per plug-in why one cannot be used, and takes an input report as the
// loss of the device.
//
// While an update runs, the device being updated stays the device in use: another device's
// arrival, change or input report waits until the update has ended, and only the loss of the
// updated device itself (its removal, its input report) ends the update early. Once it has
// ended the device is chosen again as always, and one that arrived meanwhile is announced.
class ConnectionTracker {
public:
    // `enumerate` hands every listed device to enumerated(), as the face's controller does.
    ConnectionTracker(DeviceLink& link, ConnectionState& state, SessionEvents& events,
                      SessionLoop& loop, UpdateEngine& update, bool simulated,
                      std::function<void()> enumerate);
    ConnectionTracker(const ConnectionTracker&) = delete;
    ConnectionTracker& operator=(const ConnectionTracker&) = delete;

    // The controller's events, one each.
    bool enumerated(FeatureDevice& device, const HidDeviceInfo& info,
                    const std::function<Reservation()>& reserve);
    void arrived();
    void removed(const FeatureDevice& device);
    void changed();
    void createFailed();
    void inputReport(const FeatureDevice& device);
    void closed();
    // The poll's tick: a Вирлок-18 that another program held is tried again, so that it is
    // taken once that program lets it go, without waiting for some device to come or go.
    void pollTick();

    // The command line's device, found and opened by itself: in use at once, without a line.
    void attachOpened(FeatureDevice& device, const HidDeviceInfo& info);
    // The update has ended: what waited for it is taken up now.
    void updateEnded();

private:
    bool reserved(const HidDeviceInfo& info, const std::function<Reservation()>& reserve);
    bool updating() const { return update_.running(); }

    DeviceLink& link_;
    ConnectionState& state_;
    SessionEvents& events_;
    SessionLoop& loop_;
    UpdateEngine& update_;
    bool simulated_;
    std::function<void()> enumerate_;
    // What came while an update ran and is taken up once it has ended.
    bool arrivalWaits_ = false;
    bool changeWaits_ = false;
    bool firstScanSeen_ = false;
    // The last enumeration found a Вирлок-18 that another program holds.
    bool busyWaits_ = false;
};

}  // namespace virlok
