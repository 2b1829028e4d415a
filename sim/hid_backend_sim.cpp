/*
 * Simulates a bus of HID devices in memory. Plugging makes an entry with a path of its own; a
 * backend lists the entries, and opens one by that path for feature transfers or for reading input
 * reports. Connections and readers share the entry, so they outlast an unplug and learn of it from
 * the entry's flag or by getting no more reports. One bus mutex guards the entries, their reader
 * lists and the backends, and each reader has a second one for its queue. Where both are held, the
 * bus's is taken first.
 */
#include "sim/hid_backend_sim.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>

namespace virlok {

// Shared by the bus, connections and readers. The flag, the open failure and the reader list are
// touched under the bus's mutex; the reader pointers are not owned, each reader adding and
// removing itself.
struct SimHidBus::Entry {
    std::shared_ptr<SimulatedHid> device;
    std::string path;
    bool plugged = true;
    OpenFailure openFailure = OpenFailure::None;
    std::vector<Reader*> readers;
};

// Registers itself with the bus for its whole life, so the bus must outlive it: the destructor
// still takes the bus's lock.
class SimHidBus::Backend final : public HidBackend {
public:
    explicit Backend(SimHidBus& bus) : bus_(bus) {
        std::lock_guard lock(bus_.mutex_);
        bus_.backends_.push_back(this);
    }
    ~Backend() override {
        std::lock_guard lock(bus_.mutex_);
        std::erase(bus_.backends_, this);
    }

    std::vector<HidDeviceInfo> presentDevices() override;
    bool simulated() const override { return true; }
    std::unique_ptr<FeatureDevice> open(const HidDeviceInfo& device, OpenFailure& failure) override;
    std::unique_ptr<HidInputReader> startReading(const HidDeviceInfo& device,
                                                 InputReportHandler onReport) override;
    // A second call replaces the first handler. It is run on whichever thread plugs or unplugs.
    bool watch(std::function<void()> onChange) override {
        std::lock_guard lock(bus_.mutex_);
        onChange_ = std::move(onChange);
        return true;
    }

    std::function<void()> onChange_;

private:
    SimHidBus& bus_;
};

// Looks at the flag before each transfer and lets the bus's lock go before calling the device. The
// device may therefore call back into the bus during a transfer, and an unplug in that time takes
// effect from the next one.
class SimHidBus::Connection final : public FeatureDevice {
public:
    Connection(SimHidBus& bus, std::shared_ptr<Entry> entry)
        : bus_(bus), entry_(std::move(entry)) {}

    int FeatureReportByteLength() override {
        return plugged() ? entry_->device->FeatureReportByteLength() : 0;
    }
    TransferResult SetFeature(const std::uint8_t* report, std::size_t length) override {
        return plugged() ? entry_->device->SetFeature(report, length) : unplugged();
    }
    TransferResult GetFeature(std::uint8_t* report, std::size_t length) override {
        return plugged() ? entry_->device->GetFeature(report, length) : unplugged();
    }

private:
    bool plugged() const {
        std::lock_guard lock(bus_.mutex_);
        return entry_->plugged;
    }
    static TransferResult unplugged() { return {TransferError::Gone, ENODEV}; }

    SimHidBus& bus_;
    std::shared_ptr<Entry> entry_;
};

// Stands in for a reading thread on a device handle: reports queued by the bus are handed to
// the handler on this reader's own thread.
class SimHidBus::Reader final : public HidInputReader {
public:
    Reader(SimHidBus& bus, std::shared_ptr<Entry> entry, InputReportHandler onReport)
        : bus_(bus), entry_(std::move(entry)), onReport_(std::move(onReport)) {
        {
            std::lock_guard lock(bus_.mutex_);
            entry_->readers.push_back(this);
        }
        // Started last, when the members the thread uses are ready; a report pushed before it runs
        // waits in the queue.
        thread_ = std::thread([this] { run(); });
    }
    // Leaves the entry's list first, so that the bus can no longer reach this reader, then stops
    // the thread and joins it with no lock held, since the thread needs the queue's lock to
    // finish. It must not run from the reader's own handler, where the thread would be joining
    // itself.
    ~Reader() override {
        {
            std::lock_guard lock(bus_.mutex_);
            std::erase(entry_->readers, this);
        }
        {
            std::lock_guard lock(queueMutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    void push(std::vector<std::uint8_t> report) {
        {
            std::lock_guard lock(queueMutex_);
            queue_.push_back(std::move(report));
        }
        wake_.notify_one();
    }

    // An empty queue is not enough: the last report leaves it before the handler has run, and
    // `handing_` covers that gap.
    void waitUntilIdle() {
        std::unique_lock lock(queueMutex_);
        idle_.wait(lock, [this] { return stopping_ || (queue_.empty() && !handing_); });
    }

private:
    void run() {
        std::unique_lock lock(queueMutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Reports still queued at this point are dropped.
            if (stopping_) {
                return;
            }
            std::vector<std::uint8_t> report = std::move(queue_.front());
            queue_.pop_front();
            handing_ = true;
            // The handler runs unlocked, so the bus can go on queueing reports however long it
            // takes.
            lock.unlock();
            onReport_(std::move(report));
            lock.lock();
            handing_ = false;
            idle_.notify_all();
        }
    }

    SimHidBus& bus_;
    std::shared_ptr<Entry> entry_;
    InputReportHandler onReport_;
    std::mutex queueMutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::vector<std::uint8_t>> queue_;
    bool stopping_ = false;
    // A report is on its way to the handler.
    bool handing_ = false;
    std::thread thread_;
};

std::vector<HidDeviceInfo> SimHidBus::Backend::presentDevices() {
    std::lock_guard lock(bus_.mutex_);
    std::vector<HidDeviceInfo> present;
    for (const auto& [slot, entry] : bus_.entries_) {
        if (entry->plugged) {
            present.push_back({entry->path, entry->device->vendorId(), entry->device->productId(),
                               entry->device->productName(), entry->path});
        }
    }
    return present;
}

// Sets `failure` on every path, to None on success. A path that is no longer on the bus gives
// Gone.
std::unique_ptr<FeatureDevice> SimHidBus::Backend::open(const HidDeviceInfo& device,
                                                        OpenFailure& failure) {
    std::lock_guard lock(bus_.mutex_);
    for (const auto& [slot, entry] : bus_.entries_) {
        if (entry->path == device.path && entry->plugged) {
            failure = entry->openFailure;
            if (failure != OpenFailure::None) {
                return nullptr;
            }
            return std::make_unique<Connection>(bus_, entry);
        }
    }
    failure = OpenFailure::Gone;
    return nullptr;
}

std::unique_ptr<HidInputReader> SimHidBus::Backend::startReading(const HidDeviceInfo& device,
                                                                 InputReportHandler onReport) {
    std::shared_ptr<Entry> found;
    {
        std::lock_guard lock(bus_.mutex_);
        for (const auto& [slot, entry] : bus_.entries_) {
            // A device busy with another program is only refused for feature transfers.
            if (entry->path == device.path && entry->plugged &&
                (entry->openFailure == OpenFailure::None ||
                 entry->openFailure == OpenFailure::Busy)) {
                found = entry;
            }
        }
    }
    if (!found) {
        return nullptr;
    }
    // The search's lock has to be released by now, because the Reader's constructor takes it
    // again. If the device was unplugged in between, the reader is still made but gets no reports.
    return std::make_unique<Reader>(bus_, std::move(found), std::move(onReport));
}

SimHidBus::SimHidBus() = default;
SimHidBus::~SimHidBus() = default;

int SimHidBus::plug(std::shared_ptr<SimulatedHid> device) {
    int slot = 0;
    {
        std::lock_guard lock(mutex_);
        slot = nextSlot_++;
        auto entry = std::make_shared<Entry>();
        entry->device = device;
        // Slot 3 becomes "sim:3". Numbers are not reused, so an old path cannot open a device
        // plugged in later.
        entry->path = "sim:" + std::to_string(slot);
        entries_[slot] = std::move(entry);
    }
    // Called unlocked, so the device may use the bus, and before the watchers, so that it knows
    // its slot by the time one of them opens it.
    device->attached(*this, slot);
    notifyWatchers();
    return slot;
}

// A slot that is unknown or already unplugged changes nothing and notifies nobody.
void SimHidBus::unplug(int slot) {
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(slot);
        if (it == entries_.end() || !it->second->plugged) {
            return;
        }
        // Erasing the slot alone would go unnoticed by open connections, which look at this flag
        // and not at the map.
        it->second->plugged = false;
        // The object lives on in open connections and readers; the slot is free.
        entries_.erase(it);
    }
    notifyWatchers();
}

// Unplugging erases the entry, so being in the map is the same as being plugged in.
bool SimHidBus::isPlugged(int slot) const {
    return find(slot) != nullptr;
}

// Read when a device is opened or reading starts; connections and readers already made carry on.
void SimHidBus::setOpenFailure(int slot, OpenFailure failure) {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(slot); it != entries_.end()) {
        it->second->openFailure = failure;
    }
}

void SimHidBus::sendInputReport(int slot, std::vector<std::uint8_t> report) {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(slot); it != entries_.end()) {
        // Each reader queues its own copy; with no reader the report is lost.
        for (Reader* reader : it->second->readers) {
            reader->push(report);
        }
    }
}

// Under the bus's lock, so that no reader goes while it is waited for; none needs that lock to
// hand its reports over.
void SimHidBus::waitForInputReports(int slot) {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(slot); it != entries_.end()) {
        for (Reader* reader : it->second->readers) {
            // A handler that calls into the bus at this moment would wait for the lock held here
            // and never become idle.
            reader->waitUntilIdle();
        }
    }
}

std::size_t SimHidBus::readerCount(int slot) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(slot);
    return it == entries_.end() ? 0 : it->second->readers.size();
}

std::unique_ptr<HidBackend> SimHidBus::makeBackend() {
    return std::make_unique<Backend>(*this);
}

std::shared_ptr<SimHidBus::Entry> SimHidBus::find(int slot) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(slot);
    return it == entries_.end() ? nullptr : it->second;
}

// The handlers are copied under the lock and called without it, since a handler may well ask its
// backend for the devices present, which takes the same lock.
void SimHidBus::notifyWatchers() {
    std::vector<std::function<void()>> watchers;
    {
        std::lock_guard lock(mutex_);
        for (Backend* backend : backends_) {
            if (backend->onChange_) {
                watchers.push_back(backend->onChange_);
            }
        }
    }
    for (const auto& onChange : watchers) {
        onChange();
    }
}

}  // namespace virlok
