#include "engine/device_tracking.h"

namespace virlok {

namespace {

// A device the system will not let be opened, or that another program holds, is no device to
// work with: the tracking says why, once per plug-in.
Reservation reserve(HidController& devices, HidDevice& device) {
    if (devices.CheckOut(device) || device.isCheckedOut()) {
        return {};
    }
    return {device.openFailure(), device.refusedCheckOuts() > 1};
}

}  // namespace

void trackDevices(HidController& devices, DeviceSession& session, GuardedEvent guarded) {
    ConnectionTracker& tracker = session.tracker();
    devices.OnArrival = [guarded, &tracker](HidDevice&) { guarded([&] { tracker.arrived(); }); };
    devices.OnRemoval = [guarded, &session](HidDevice& device) {
        guarded([&] { session.removed(device); });
    };
    devices.OnDeviceChange = [guarded, &tracker] { guarded([&] { tracker.changed(); }); };
    devices.OnDeviceCreateError = [guarded, &tracker](HidController::CreateError& error) {
        guarded([&] { tracker.createFailed(); });
        error.Handled = true;
    };
    devices.OnEnumerate = [guarded, &tracker, &devices](HidDevice& device, int) {
        guarded([&] {
            tracker.enumerated(device, device.info(), [&] { return reserve(devices, device); });
        });
        return true;
    };
    devices.OnDeviceData = [guarded, &session](HidDevice& device,
                                               const std::vector<std::uint8_t>&) {
        guarded([&] { session.inputReport(device); });
    };
    devices.OnDeviceDataArriving = [&session](const HidDevice& device) {
        session.inputReportArriving(device);
    };
}

}  // namespace virlok
