/*
 * Keeps a list of HID devices in step with what the backend reports and tells the owner through
 * callbacks. A scan compares both sides by deviceKey(): missing devices are marked unplugged, new
 * ones are created, and unplugged ones that are not checked out are dropped at the end. Watch
 * notices and input reports are queued to this object and run from the event loop or from
 * takeReports(). Before start(), takeReports() and rescan() do nothing.
 */
#include "platform/hid/hid_controller.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

namespace virlok {

HidController::HidController(std::unique_ptr<HidBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)) {
    // Queued, so the owner can set its callbacks, or hold the start, before the first scan. An
    // explicit start() in the meantime turns this one into a no-op.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!startHeld_) {
                start();
            }
        },
        Qt::QueuedConnection);
}

HidController::~HidController() {
    // Readers first: their threads may still be handing reports over.
    for (auto& device : list_) {
        device->reader_.reset();
    }
    list_.clear();
}

void HidController::start() {
    if (started_) {
        return;
    }
    started_ = true;
    // The watch comes before the scan, so a device plugged in between the two still queues a scan
    // of its own.
    watching_ = backend_->watch([this] { requestScan(); });
    scan();
}

void HidController::requestScan() {
    if (scanQueued_.exchange(true)) {
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { scan(); }, Qt::QueuedConnection);
}

// The scans the watch asked for and the input reports the readers handed over are all posted
// to this object.
void HidController::takeReports() {
    if (!started_) {
        return;
    }
    // Notices go first: the scan they queue through requestScan() is then run by
    // sendPostedEvents() in this same call.
    backend_->takeWatchNotices();
    QCoreApplication::sendPostedEvents(this);
}

void HidController::rescan() {
    if (!started_) {
        return;
    }
    takeReports();
    scan();
}

void HidController::scan() {
    // Cleared before the devices are listed, so a change during the scan queues another one
    // instead of being lost.
    scanQueued_.store(false);
    const std::vector<HidDeviceInfo> present = backend_->presentDevices();
    std::unordered_set<std::string> presentKeys;
    for (const auto& info : present) {
        presentKeys.insert(deviceKey(info));
    }

    bool changed = false;
    for (auto it = list_.rbegin(); it != list_.rend(); ++it) {
        HidDevice& device = **it;
        if (device.pluggedIn_ && !presentKeys.contains(deviceKey(device.info_))) {
            // Only marked here: the object stays in the list, so the callbacks below can still use
            // it, and it outlives the scan while checked out.
            device.markUnplugged();
            changed = true;
            if (OnRemoval) {
                OnRemoval(device);
            }
        }
    }

    // Plugged-in entries only: a device that returns under the same key while its old object is
    // still checked out gets a new object beside it.
    std::unordered_set<std::string> listedKeys;
    for (const auto& device : list_) {
        if (device->pluggedIn_) {
            listedKeys.insert(deviceKey(device->info_));
        }
    }
    std::unordered_set<std::string> failedNow;
    for (const auto& info : present) {
        if (listedKeys.contains(deviceKey(info))) {
            continue;
        }
        HidDevice* device = createDevice(info, failedPaths_.contains(deviceKey(info)));
        if (device == nullptr) {
            failedNow.insert(deviceKey(info));
            continue;
        }
        changed = true;
        if (OnArrival) {
            OnArrival(*device);
        }
    }

    // Holds this scan's failures only, so a device that went away or opened in between counts as
    // failing for the first time again.
    failedPaths_ = std::move(failedNow);

    const bool startUpScan = !firstScanDone_;
    firstScanDone_ = true;
    if ((changed || startUpScan) && OnDeviceChange) {
        OnDeviceChange();
    }
    disposeUnreservedUnplugged();
}

HidDevice* HidController::createDevice(const HidDeviceInfo& info, bool failedBefore) {
    for (;;) {
        // The system names vendor and product without opening the node, which most keyboards
        // and mice refuse: such a device is listed all the same, and opened only when reserved.
        OpenFailure failure = OpenFailure::None;
        // The handle opened here is closed at once; it only proves that an unidentified device can
        // be opened.
        if (isIdentified(info) || backend_->open(info, failure)) {
            list_.push_back(std::make_unique<HidDevice>(*backend_, info, nextId_++));
            return list_.back().get();
        }
        bool handled = false;
        bool retry = false;
        CreateError error{info, failure, failedBefore, handled, retry};
        if (OnDeviceCreateError) {
            OnDeviceCreateError(error);
        }
        // Another attempt needs both flags set by the handler; without a handler the first failure
        // is final.
        if (!(handled && retry)) {
            return nullptr;
        }
    }
}

void HidController::disposeUnreservedUnplugged() {
    std::erase_if(list_,
                  [](const auto& device) { return !device->pluggedIn_ && !device->checkedOut_; });
}

int HidController::Enumerate() {
    int handed = 0;
    // A copy, so that nothing a handler does can change the list under the walk.
    const std::vector<HidDevice*> snapshot = devices();
    for (std::size_t index = 0; index < snapshot.size(); ++index) {
        HidDevice* device = snapshot[index];
        if (!device->pluggedIn_) {
            continue;
        }
        ++handed;
        // The index is the place in the whole list: with the first of three devices unplugged, the
        // handler gets 1 and 2, while the method returns 2.
        const bool goOn = !OnEnumerate || OnEnumerate(*device, static_cast<int>(index));
        device->closeUnlessReserved();
        if (!goOn) {
            break;
        }
    }
    return handed;
}

bool HidController::CheckOut(HidDevice& device) {
    if (device.checkedOut_ || !device.pluggedIn_) {
        return false;
    }
    if (device.connection() == nullptr) {
        ++device.refusedCheckOuts_;
        return false;
    }
    device.checkedOut_ = true;
    // Queued reports carry the id rather than a pointer, since the device may be gone when they
    // are delivered.
    const std::uint64_t id = device.id_;
    // The object outlives its reader, which it stops first when it goes.
    const HidDevice& reading = device;
    device.reader_ = backend_->startReading(
        device.info_, [this, id, &reading](std::vector<std::uint8_t> report) {
            if (OnDeviceDataArriving) {
                OnDeviceDataArriving(reading);
            }
            QMetaObject::invokeMethod(
                this, [this, id, report = std::move(report)] { deliverInputReport(id, report); },
                Qt::QueuedConnection);
        });
    return true;
}

void HidController::deliverInputReport(std::uint64_t deviceId,
                                       const std::vector<std::uint8_t>& report) {
    for (const auto& device : list_) {
        // A report still queued when its device was unplugged or is no longer checked out is
        // dropped.
        if (device->id_ == deviceId && device->pluggedIn_ && device->checkedOut_) {
            if (OnDeviceData) {
                OnDeviceData(*device, report);
            }
            return;
        }
    }
}

std::vector<HidDevice*> HidController::devices() const {
    std::vector<HidDevice*> result;
    result.reserve(list_.size());
    for (const auto& device : list_) {
        result.push_back(device.get());
    }
    return result;
}

}  // namespace virlok
