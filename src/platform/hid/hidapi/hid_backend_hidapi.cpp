#include "platform/hid/hidapi/hid_backend_hidapi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/hid/hidapi/hidapi_api.h"
#include "platform/hid/hidapi/node_lock.h"
#include "platform/hid/hidapi/report_descriptor.h"
#include "platform/hid/hidapi/udev_monitor.h"

namespace virlok {

namespace {

// The largest report hidraw hands over (the kernel's HID_MAX_BUFFER_SIZE).
constexpr std::size_t MaxInputReportSize = 16384;
// How long a reader waits for a report before it looks whether it has been told to stop:
// the longest a reader's destructor can keep the event thread waiting.
constexpr int StopCheckIntervalMs = 50;

// hid_init, hid_enumerate and hid_open_path replace hidapi's global error text without a lock,
// so those calls from the event thread and from another thread must not overlap.
std::mutex& hidapiGlobalMutex() {
    static std::mutex mutex;
    return mutex;
}

// Keeps hidapi initialised while any backend, connection or reader of any backend uses it.
class HidapiLibrary {
public:
    // Throws VirlokError when hidapi is not installed.
    HidapiLibrary() : api_(hidapi()) {
        std::lock_guard lock(hidapiGlobalMutex());
        // A failure shows again where it matters: hid_enumerate and hid_open_path initialise
        // on their own and fail the same way.
        if (users()++ == 0) {
            api_.init();
        }
    }
    ~HidapiLibrary() {
        std::lock_guard lock(hidapiGlobalMutex());
        if (--users() == 0) {
            api_.exit();
        }
    }
    HidapiLibrary(const HidapiLibrary&) = delete;
    HidapiLibrary& operator=(const HidapiLibrary&) = delete;

private:
    static int& users() {
        static int count = 0;
        return count;
    }

    const HidapiApi& api_;
};

struct DeviceClose {
    void operator()(hid_device* device) const { hidapi().close(device); }
};
using DeviceHandle = std::unique_ptr<hid_device, DeviceClose>;

struct EnumerationFree {
    void operator()(hid_device_info* list) const { hidapi().freeEnumeration(list); }
};

struct OpenAttempt {
    DeviceHandle handle;
    int error = 0;
};

OpenAttempt openPath(const std::string& path) {
    std::lock_guard lock(hidapiGlobalMutex());
    errno = 0;
    OpenAttempt attempt;
    attempt.handle.reset(hidapi().openPath(path.c_str()));
    attempt.error = attempt.handle ? 0 : errno;
    return attempt;
}

bool isNoSuchDevice(int error) {
    return error == ENOENT || error == ENODEV || error == ENXIO || error == ENOTDIR;
}

// hidapi reports only NULL; its errno is the open's, unless composing the error text changed
// it, so the node itself is asked as well.
OpenFailure classifyOpenFailure(const std::string& path, int openError) {
    if (openError == EACCES || openError == EPERM) {
        return OpenFailure::AccessDenied;
    }
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0) {
        return isNoSuchDevice(errno) ? OpenFailure::Gone : OpenFailure::Other;
    }
    if (::access(path.c_str(), R_OK | W_OK) != 0) {
        return OpenFailure::AccessDenied;
    }
    return isNoSuchDevice(openError) ? OpenFailure::Gone : OpenFailure::Other;
}

// The HID device behind the node, e.g. 0003:FF4D:F520.0007: its instance number is new for every
// plug-in, so another device that takes the node is told apart.
std::string identityFromSysfs(const std::filesystem::path& sysfsRoot,
                              const std::string& devicePath) {
    const std::filesystem::path node = std::filesystem::path(devicePath).filename();
    if (node.empty()) {
        return {};
    }
    std::error_code error;
    const std::filesystem::path device =
        std::filesystem::canonical(sysfsRoot / "class" / "hidraw" / node / "device", error);
    return error ? std::string() : device.filename().string();
}

// The descriptor comes from sysfs rather than an ioctl on the node, which hidapi 0.13 lacks.
int featureLengthFromSysfs(const std::filesystem::path& sysfsRoot, const std::string& devicePath) {
    const std::filesystem::path node = std::filesystem::path(devicePath).filename();
    if (node.empty()) {
        return 0;
    }
    std::ifstream file(sysfsRoot / "class" / "hidraw" / node / "device" / "report_descriptor",
                       std::ios::binary);
    if (!file) {
        return 0;
    }
    // One byte more than a descriptor may have, to tell a cut-off one from a whole one.
    std::vector<std::uint8_t> descriptor(HID_API_MAX_REPORT_DESCRIPTOR_SIZE + 1);
    file.read(reinterpret_cast<char*>(descriptor.data()),
              static_cast<std::streamsize>(descriptor.size()));
    const auto length = static_cast<std::size_t>(file.gcount());
    if (length > HID_API_MAX_REPORT_DESCRIPTOR_SIZE) {
        return 0;
    }
    descriptor.resize(length);
    return featureReportByteLength(descriptor);
}

std::string toUtf8(const wchar_t* text) {
    return text == nullptr ? std::string() : QString::fromWCharArray(text).toStdString();
}

// hidapi takes the report ID from byte 0 and answers with an int count.
bool fitsTransfer(const std::uint8_t* report, std::size_t length) {
    return report != nullptr && length > 0 && length <= static_cast<std::size_t>(INT_MAX);
}

// usbhid gives a control transfer this long (USB_CTRL_SET_TIMEOUT) before it gives up.
constexpr int UsbhidTimeoutSeconds = 5;

// Whether the node's HID device sits on a USB interface that usbhid drives, so that a timeout
// is usbhid's own. Other transports (uhid, Bluetooth, I2C) wait as long as they choose.
bool drivenByUsbhid(const std::filesystem::path& sysfsRoot, const std::string& devicePath) {
    const std::filesystem::path node = std::filesystem::path(devicePath).filename();
    if (node.empty()) {
        return false;
    }
    std::error_code error;
    const std::filesystem::path device =
        std::filesystem::canonical(sysfsRoot / "class" / "hidraw" / node / "device", error);
    if (error) {
        return false;
    }
    const std::filesystem::path driver =
        std::filesystem::read_symlink(device.parent_path() / "driver", error);
    return !error && driver.filename() == "usbhid";
}

// Where the node is, and what tells whether the device behind it is still the one opened.
struct NodePlace {
    std::filesystem::path sysfsRoot;
    std::string path;
    std::string identity;
    bool usbhid = false;
};

class HidapiConnection final : public FeatureDevice {
public:
    HidapiConnection(std::shared_ptr<HidapiLibrary> library, UniqueFd lock, DeviceHandle handle,
                     int featureLength, NodePlace place)
        : library_(std::move(library)),
          lock_(std::move(lock)),
          handle_(std::move(handle)),
          featureLength_(featureLength),
          place_(std::move(place)) {}

    int FeatureReportByteLength() override { return featureLength_; }

    TransferResult SetFeature(const std::uint8_t* report, std::size_t length) override {
        if (!fitsTransfer(report, length)) {
            return {TransferError::Other, EINVAL};
        }
        errno = 0;
        const int sent = hidapi().sendFeatureReport(handle_.get(), report, length);
        if (sent < 0) {
            return failure(errno);
        }
        return static_cast<std::size_t>(sent) == length ? TransferResult{}
                                                        : TransferResult{TransferError::Short};
    }

    // A shorter report than asked for lacks at least the status byte at its end, so it is no
    // answer: the read fails, and the bytes the device did not send are cleared so that
    // nothing left in the buffer passes for part of it.
    TransferResult GetFeature(std::uint8_t* report, std::size_t length) override {
        if (!fitsTransfer(report, length)) {
            return {TransferError::Other, EINVAL};
        }
        errno = 0;
        const int received = hidapi().getFeatureReport(handle_.get(), report, length);
        if (received < 0) {
            return failure(errno);
        }
        if (static_cast<std::size_t>(received) > length) {
            return {TransferError::Other};
        }
        if (received == 0) {
            return {TransferError::Short};
        }
        std::fill(report + received, report + length, std::uint8_t{0});
        return static_cast<std::size_t>(received) == length ? TransferResult{}
                                                            : TransferResult{TransferError::Short};
    }

private:
    // hidraw passes on the transport's errno. A device pulled out in the middle of a transfer
    // leaves whatever error the transfer met, so an error of no meaning of its own counts as
    // the device's loss once the node no longer leads to the device that was opened.
    TransferResult failure(int error) const {
        switch (error) {
            case ENODEV:
            case ESHUTDOWN:
            case ENOENT:
            case ENXIO:
                return {TransferError::Gone, error};
            case ETIMEDOUT:
                return {TransferError::TimedOut, error, place_.usbhid ? UsbhidTimeoutSeconds : 0};
            case EPIPE:
                return {TransferError::Stalled, error};
            case EACCES:
            case EPERM:
                return {TransferError::AccessDenied, error};
            default:
                return {openedDeviceLeft() ? TransferError::Gone : TransferError::Other, error};
        }
    }

    // Unknown identities prove nothing either way.
    bool openedDeviceLeft() const {
        return !place_.identity.empty() &&
               identityFromSysfs(place_.sysfsRoot, place_.path) != place_.identity;
    }

    std::shared_ptr<HidapiLibrary> library_;
    // Declared before the handle, so that another program may take the device only once the
    // handle is closed.
    UniqueFd lock_;
    DeviceHandle handle_;
    int featureLength_;
    NodePlace place_;
};

void readUntilStopped(hid_device* device, const InputReportHandler& onReport,
                      const std::stop_token& stop) {
    std::vector<std::uint8_t> buffer(MaxInputReportSize);
    while (!stop.stop_requested()) {
        const int received =
            hidapi().readTimeout(device, buffer.data(), buffer.size(), StopCheckIntervalMs);
        if (received < 0) {
            return;  // The device is gone; its handle closes with the thread.
        }
        if (received > 0) {
            const auto count = std::min(static_cast<std::size_t>(received), buffer.size());
            onReport(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + count));
        }
    }
}

class HidapiReader final : public HidInputReader {
public:
    HidapiReader(std::shared_ptr<HidapiLibrary> library, DeviceHandle handle,
                 InputReportHandler onReport)
        : library_(std::move(library)),
          thread_([handle = std::move(handle),
                   onReport = std::move(onReport)](const std::stop_token& stop) {
              readUntilStopped(handle.get(), onReport, stop);
          }) {}

private:
    std::shared_ptr<HidapiLibrary> library_;
    // Last, so that it is stopped and joined before anything else goes.
    std::jthread thread_;
};

class HidapiBackend final : public HidBackend {
public:
    explicit HidapiBackend(HidapiBackendOptions options) : options_(std::move(options)) {}

    std::vector<HidDeviceInfo> presentDevices() override {
        if (!library()) {
            return {};
        }
        std::unique_ptr<hid_device_info, EnumerationFree> list;
        {
            std::lock_guard lock(hidapiGlobalMutex());
            list.reset(hidapi().enumerate(0, 0));
        }
        std::vector<HidDeviceInfo> devices;
        std::unordered_set<std::string> listedPaths;
        for (const hid_device_info* entry = list.get(); entry != nullptr; entry = entry->next) {
            // hidraw lists a device once per top-level collection, each time under its one node.
            if (entry->path == nullptr || !listedPaths.insert(entry->path).second) {
                continue;
            }
            devices.push_back({entry->path, entry->vendor_id, entry->product_id,
                               toUtf8(entry->product_string),
                               identityFromSysfs(options_.sysfsRoot, entry->path)});
        }
        return devices;
    }

    // Only this handle takes the node's lock: a reader of input reports runs beside it and
    // exchanges nothing.
    std::unique_ptr<FeatureDevice> open(const HidDeviceInfo& device,
                                        OpenFailure& failure) override {
        const std::shared_ptr<HidapiLibrary> hidapiInUse = library();
        if (!hidapiInUse) {
            failure = OpenFailure::Other;
            return nullptr;
        }
        NodeLock lock = lockNode(device.path);
        if (lock.state == NodeLock::State::Busy) {
            failure = OpenFailure::Busy;
            return nullptr;
        }
        OpenAttempt attempt = openPath(device.path);
        if (!attempt.handle) {
            failure = classifyOpenFailure(device.path, attempt.error);
            return nullptr;
        }
        failure = OpenFailure::None;
        const std::filesystem::path& sysfs = options_.sysfsRoot;
        return std::make_unique<HidapiConnection>(
            hidapiInUse, std::move(lock.fd), std::move(attempt.handle),
            featureLengthFromSysfs(sysfs, device.path),
            NodePlace{sysfs, device.path, identityFromSysfs(sysfs, device.path),
                      drivenByUsbhid(sysfs, device.path)});
    }

    std::unique_ptr<HidInputReader> startReading(const HidDeviceInfo& device,
                                                 InputReportHandler onReport) override {
        const std::shared_ptr<HidapiLibrary> hidapiInUse = library();
        if (!hidapiInUse) {
            return nullptr;
        }
        OpenAttempt attempt = openPath(device.path);
        if (!attempt.handle) {
            return nullptr;
        }
        return std::make_unique<HidapiReader>(hidapiInUse, std::move(attempt.handle),
                                              std::move(onReport));
    }

    bool watch(std::function<void()> onChange) override {
        if (!options_.watchUdev) {
            return false;
        }
        monitor_ = UdevMonitor::start("hidraw", std::move(onChange));
        return monitor_ != nullptr;
    }

    void takeWatchNotices() override {
        if (monitor_) {
            monitor_->receivePending();
        }
    }

private:
    // hidapi, loaded at the backend's first use: by the session, after the window's first
    // paint. Without it no device is ever found; that is said once, as an error, and from then
    // on the backend finds none. Whichever thread comes first loads it.
    std::shared_ptr<HidapiLibrary> library() {
        const std::lock_guard lock(libraryLoading_);
        if (!library_ && !hidapiMissing_) {
            try {
                library_ = std::make_shared<HidapiLibrary>();
            } catch (const VirlokError&) {
                hidapiMissing_ = true;
                throw;
            }
        }
        return library_;
    }

    HidapiBackendOptions options_;
    std::mutex libraryLoading_;
    std::shared_ptr<HidapiLibrary> library_;
    bool hidapiMissing_ = false;
    std::unique_ptr<UdevMonitor> monitor_;
};

}  // namespace

std::unique_ptr<HidBackend> makeHidapiBackend(HidapiBackendOptions options) {
    return std::make_unique<HidapiBackend>(std::move(options));
}

std::unique_ptr<HidBackend> makeSystemHidBackend() {
    return makeHidapiBackend();
}

}  // namespace virlok
