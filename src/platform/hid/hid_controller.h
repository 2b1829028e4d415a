#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/hid/hid_backend.h"
#include "platform/hid/hid_device.h"

namespace virlok {

// The HID device controller: keeps one device object per present HID device and tells the
// program when devices come and go. Every event is raised on the controller's thread; the
// backend may tell of a change from any thread. The events come from the thread's event loop,
// between two handlers, and from takeReports() and rescan(), inside whatever calls them: a long
// task that must hear of the devices between two of its steps (an update, between two bursts)
// gets their events right there, in the middle of its own handler.
//
// The controller starts shortly after construction (the first time the event loop runs), or
// when its owner says so after holding it back: it starts watching the system and scans once,
// and then whenever the backend reports a change. Within one scan: removals in reverse list
// order, then arrivals in the system's order, then one device-change event (always after the
// start-up scan, otherwise only when the list changed).
class HidController : public QObject {
    Q_OBJECT
public:
    // A listed device is known without being opened; this is raised only for one that the
    // system could neither name nor let be opened.
    struct CreateError {
        const HidDeviceInfo& device;
        OpenFailure failure;
        // The device failed at the previous scan too: still the same plug-in.
        bool failedBefore;
        bool& Handled;
        bool& RetryCreate;
    };

    std::function<void(HidDevice&)> OnArrival;
    std::function<void(HidDevice&)> OnRemoval;
    std::function<void()> OnDeviceChange;
    std::function<void(CreateError&)> OnDeviceCreateError;
    std::function<bool(HidDevice&, int index)> OnEnumerate;
    std::function<void(HidDevice&, const std::vector<std::uint8_t>& report)> OnDeviceData;
    // Told on the reader's own thread the moment a reserved device's input report arrives,
    // before OnDeviceData hands it over: for a session that must stop writing the device at
    // its next transfer, not after the work in hand. Set before the controller starts.
    std::function<void(const HidDevice&)> OnDeviceDataArriving;

    explicit HidController(std::unique_ptr<HidBackend> backend, QObject* parent = nullptr);
    ~HidController() override;

    // Keeps the controller from starting by itself, before the event loop first runs: for a
    // window whose first paint the system's watch and the device scan would hold up.
    void holdStart() { startHeld_ = true; }
    // Starts watching and scans at once; nothing when already started. Called from the event
    // loop, like the controller's own start, so that its events interrupt no handler.
    void start();

    // What the system and the readers reported since, raised now, inside the caller, rather than
    // from the event loop: for a thread in one long task (an update) between two of its steps.
    // Nothing else waiting for the thread's loop runs.
    void takeReports();
    // What takeReports() raises, then a scan now, whether or not the system reported a change:
    // for a decision that must rest on the devices as they are, however long the question
    // before it took.
    void rescan();

    // Hands every listed plugged-in device to OnEnumerate in list order until it returns false.
    int Enumerate();

    // Reserves the device; false when it is already reserved or unplugged, or cannot be opened
    // (the device then tells why, and stays unreserved for the next try). A reserved device
    // keeps its object until the controller goes, and its input reports reach OnDeviceData.
    bool CheckOut(HidDevice& device);

    // The objects in list order, plugged-in or not (reserved unplugged ones stay listed).
    std::vector<HidDevice*> devices() const;
    bool watching() const { return watching_; }

private:
    void requestScan();
    void scan();
    void deliverInputReport(std::uint64_t deviceId, const std::vector<std::uint8_t>& report);
    HidDevice* createDevice(const HidDeviceInfo& info, bool failedBefore);
    void disposeUnreservedUnplugged();

    std::unique_ptr<HidBackend> backend_;
    std::vector<std::unique_ptr<HidDevice>> list_;
    // Present devices that could not be made into objects at the last scan.
    std::unordered_set<std::string> failedPaths_;
    bool startHeld_ = false;
    bool started_ = false;
    std::atomic<bool> scanQueued_{false};
    bool firstScanDone_ = false;
    bool watching_ = false;
    std::uint64_t nextId_ = 1;
};

}  // namespace virlok
