#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid/hid_backend.h"

namespace virlok {

class SimHidBus;

// A device on the simulated bus. Transfers come on whichever thread the program makes them on:
// the window's device session's thread, or one command-line thread per device, several devices
// at once, while tests and the demo's bench configure it from theirs.
class SimulatedHid : public FeatureDevice {
public:
    virtual std::uint16_t vendorId() const = 0;
    virtual std::uint16_t productId() const = 0;
    virtual std::string productName() const { return {}; }
    // Told when plugged in, so that a device can unplug itself or send input reports.
    virtual void attached(SimHidBus& /*bus*/, int /*slot*/) {}
};

// An in-process HID bus: tests and the demo plug devices in and out, make them fail to open
// and make them send input reports. Thread-safe; change notices reach the watcher of each
// backend made from the bus.
class SimHidBus {
public:
    SimHidBus();
    ~SimHidBus();
    SimHidBus(const SimHidBus&) = delete;
    SimHidBus& operator=(const SimHidBus&) = delete;

    int plug(std::shared_ptr<SimulatedHid> device);
    void unplug(int slot);
    bool isPlugged(int slot) const;
    // A device that cannot be opened fails with this reason (None: it can be opened). A busy
    // one still lets its input reports be read.
    void setOpenFailure(int slot, OpenFailure failure);
    // Hands the report to every running reader of the device, each on its own thread.
    void sendInputReport(int slot, std::vector<std::uint8_t> report);
    // Returns once every reader of the device has handed over every report sent to it so far.
    void waitForInputReports(int slot);
    std::size_t readerCount(int slot) const;

    // A backend that sees this bus; the bus must outlive it.
    std::unique_ptr<HidBackend> makeBackend();

private:
    class Backend;
    class Connection;
    class Reader;
    struct Entry;

    std::shared_ptr<Entry> find(int slot) const;
    void notifyWatchers();

    mutable std::mutex mutex_;
    std::map<int, std::shared_ptr<Entry>> entries_;
    std::vector<Backend*> backends_;
    int nextSlot_ = 1;
};

}  // namespace virlok
