// hidapi's C API over in-memory devices, with the signatures of the installed hidapi.h.
#include "support/hidapi_standin/standin.h"

#include <hidapi.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace virlok::standin {

// Outside the anonymous namespace: hidapi's handle type, which has external linkage, holds it.
struct Device {
    DeviceSetup setup;
    bool present = true;
    int openError = 0;
    TransferMode mode = TransferMode::Normal;
    int transferError = EIO;
    FeatureAnswers answers;
    std::vector<std::uint8_t> echo = std::vector<std::uint8_t>(EchoReportSize, 0);
};

}  // namespace virlok::standin

struct hid_device_ {
    int id = 0;
    std::shared_ptr<virlok::standin::Device> device;
    std::deque<std::vector<std::uint8_t>> input;
};

namespace virlok::standin {
namespace {

struct Bus {
    std::mutex mutex;
    std::condition_variable inputArrived;
    std::vector<std::shared_ptr<Device>> devices;
    std::vector<hid_device*> openHandles;
    std::map<int, HandleRecord> handleRecords;
    std::vector<FeatureCall> featureCalls;
    bool initialised = false;
    // Never reset, so that a handle left over from an earlier test matches no record.
    int nextHandleId = 1;
};

Bus& bus() {
    static Bus instance;
    return instance;
}

std::shared_ptr<Device> findDevice(const std::string& path) {
    for (const auto& device : bus().devices) {
        if (device->setup.path == path) {
            return device;
        }
    }
    return nullptr;
}

template <typename Char>
Char* mallocCopy(const std::basic_string<Char>& text) {
    auto* copy = static_cast<Char*>(std::malloc((text.size() + 1) * sizeof(Char)));
    std::copy_n(text.c_str(), text.size() + 1, copy);
    return copy;
}

hid_device_info* newEntry(const DeviceSetup& setup, int collection) {
    auto* entry = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    entry->path = mallocCopy(setup.path);
    entry->vendor_id = setup.vendorId;
    entry->product_id = setup.productId;
    entry->serial_number = mallocCopy(std::wstring());
    entry->manufacturer_string = mallocCopy(std::wstring());
    entry->product_string = mallocCopy(setup.productName);
    entry->usage_page = 0xFF00;
    entry->usage = static_cast<unsigned short>(collection + 1);
    entry->interface_number = -1;
    entry->bus_type = HID_API_BUS_USB;
    return entry;
}

void recordFeatureCall(bool set, const hid_device* dev, const unsigned char* data,
                       std::size_t length) {
    FeatureCall call{set, dev->id, length, length > 0 ? data[0] : std::uint8_t{0}, {}};
    if (set) {
        call.data.assign(data, data + length);
    }
    bus().featureCalls.push_back(std::move(call));
}

// The errno a transfer fails with; 0 when it goes through.
int transferFailure(const Device& device) {
    if (!device.present) {
        return ENODEV;
    }
    if (!device.setup.featureEcho && !device.answers.setFeature) {
        return EPIPE;
    }
    return device.mode == TransferMode::Fail ? device.transferError : 0;
}

int failed(int error) {
    errno = error;
    return -1;
}

}  // namespace

void reset() {
    std::lock_guard lock(bus().mutex);
    bus().devices.clear();
    bus().handleRecords.clear();
    bus().featureCalls.clear();
}

void plug(DeviceSetup setup) {
    std::lock_guard lock(bus().mutex);
    auto device = std::make_shared<Device>();
    device->setup = std::move(setup);
    bus().devices.push_back(std::move(device));
}

void vanish(const std::string& path) {
    {
        std::lock_guard lock(bus().mutex);
        if (auto device = findDevice(path)) {
            device->present = false;
        }
    }
    bus().inputArrived.notify_all();
}

void failOpens(const std::string& path, int error) {
    std::lock_guard lock(bus().mutex);
    if (auto device = findDevice(path)) {
        device->openError = error;
    }
}

void setTransferMode(const std::string& path, TransferMode mode) {
    std::lock_guard lock(bus().mutex);
    if (auto device = findDevice(path)) {
        device->mode = mode;
    }
}

void failTransfers(const std::string& path, int error) {
    std::lock_guard lock(bus().mutex);
    if (auto device = findDevice(path)) {
        device->mode = TransferMode::Fail;
        device->transferError = error;
    }
}

void answerFeatures(const std::string& path, FeatureAnswers answers) {
    std::lock_guard lock(bus().mutex);
    if (auto device = findDevice(path)) {
        device->answers = std::move(answers);
    }
}

void queueInputReport(const std::string& path, std::vector<std::uint8_t> report) {
    {
        std::lock_guard lock(bus().mutex);
        for (hid_device* handle : bus().openHandles) {
            if (handle->device->setup.path == path) {
                handle->input.push_back(report);
            }
        }
    }
    bus().inputArrived.notify_all();
}

std::vector<FeatureCall> featureCalls() {
    std::lock_guard lock(bus().mutex);
    return bus().featureCalls;
}

std::vector<HandleRecord> handles() {
    std::lock_guard lock(bus().mutex);
    std::vector<HandleRecord> records;
    for (const auto& [id, record] : bus().handleRecords) {
        records.push_back(record);
    }
    return records;
}

bool initialised() {
    std::lock_guard lock(bus().mutex);
    return bus().initialised;
}

}  // namespace virlok::standin

using virlok::standin::bus;
using virlok::standin::EchoReportSize;
using virlok::standin::ShortAnswerSize;
using virlok::standin::TransferMode;

extern "C" {

int hid_init(void) {
    std::lock_guard lock(bus().mutex);
    bus().initialised = true;
    return 0;
}

int hid_exit(void) {
    std::lock_guard lock(bus().mutex);
    bus().initialised = false;
    return 0;
}

hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
    std::lock_guard lock(bus().mutex);
    hid_device_info* first = nullptr;
    hid_device_info** link = &first;
    for (const auto& device : bus().devices) {
        const auto& setup = device->setup;
        if (!device->present || (vendor_id != 0 && vendor_id != setup.vendorId) ||
            (product_id != 0 && product_id != setup.productId)) {
            continue;
        }
        for (int collection = 0; collection < setup.collections; ++collection) {
            *link = virlok::standin::newEntry(setup, collection);
            link = &(*link)->next;
        }
    }
    return first;
}

void hid_free_enumeration(hid_device_info* devs) {
    while (devs != nullptr) {
        hid_device_info* next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs->manufacturer_string);
        std::free(devs->product_string);
        std::free(devs);
        devs = next;
    }
}

hid_device* hid_open_path(const char* path) {
    std::lock_guard lock(bus().mutex);
    const auto device = virlok::standin::findDevice(path);
    if (!device || !device->present) {
        errno = ENOENT;
        return nullptr;
    }
    if (device->openError != 0) {
        errno = device->openError;
        return nullptr;
    }
    auto* handle = new hid_device{bus().nextHandleId++, device, {}};
    bus().handleRecords[handle->id] = {handle->id, path, true, 0};
    bus().openHandles.push_back(handle);
    return handle;
}

void hid_close(hid_device* dev) {
    if (dev == nullptr) {
        return;
    }
    {
        std::lock_guard lock(bus().mutex);
        std::erase(bus().openHandles, dev);
        if (auto record = bus().handleRecords.find(dev->id); record != bus().handleRecords.end()) {
            record->second.open = false;
        }
    }
    delete dev;
}

int hid_send_feature_report(hid_device* dev, const unsigned char* data, size_t length) {
    std::unique_lock lock(bus().mutex);
    virlok::standin::recordFeatureCall(true, dev, data, length);
    auto& device = *dev->device;
    if (const int error = virlok::standin::transferFailure(device); error != 0) {
        return virlok::standin::failed(error);
    }
    if (length == 0) {
        return virlok::standin::failed(EINVAL);
    }
    if (device.answers.setFeature) {
        const auto setFeature = device.answers.setFeature;
        lock.unlock();
        return setFeature(data, length);
    }
    std::copy_n(data + 1, std::min(length, EchoReportSize) - 1, device.echo.begin() + 1);
    return static_cast<int>(device.mode == TransferMode::Short ? length - 1 : length);
}

int hid_get_feature_report(hid_device* dev, unsigned char* data, size_t length) {
    std::unique_lock lock(bus().mutex);
    virlok::standin::recordFeatureCall(false, dev, data, length);
    const auto& device = *dev->device;
    if (const int error = virlok::standin::transferFailure(device); error != 0) {
        return virlok::standin::failed(error);
    }
    if (device.answers.getFeature) {
        const auto getFeature = device.answers.getFeature;
        lock.unlock();
        return getFeature(data, length);
    }
    const std::size_t answer =
        device.mode == TransferMode::Short ? ShortAnswerSize : EchoReportSize;
    const std::size_t count = std::min(length, answer);
    std::copy_n(device.echo.begin(), count, data);
    return static_cast<int>(count);
}

int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
    std::unique_lock lock(bus().mutex);
    const auto ready = [dev] { return !dev->device->present || !dev->input.empty(); };
    if (milliseconds < 0) {
        bus().inputArrived.wait(lock, ready);
    } else if (!bus().inputArrived.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return 0;
    }
    if (!dev->device->present) {
        return -1;
    }
    const std::vector<std::uint8_t> report = std::move(dev->input.front());
    dev->input.pop_front();
    const std::size_t count = std::min(length, report.size());
    std::copy_n(report.begin(), count, data);
    if (auto record = bus().handleRecords.find(dev->id); record != bus().handleRecords.end()) {
        ++record->second.reportsRead;
    }
    return static_cast<int>(count);
}

}  // extern "C"
