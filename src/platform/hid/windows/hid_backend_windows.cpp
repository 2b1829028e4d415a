// The system's HID devices on Windows, through SetupAPI and hid.dll. hidapi's Windows backend
// asks for CM_Get_Device_Interface_PropertyW, which Wine lacks, and would not start there.

#include <memory>
#include <utility>

#include "platform/hid/hid_backend.h"
#include "platform/hid/windows/device_list.h"
#include "platform/hid/windows/device_watch.h"
#include "platform/hid/windows/feature_connection.h"
#include "platform/hid/windows/input_reader.h"

namespace virlok {

namespace {

// Each call goes straight to a free function and leaves nothing here; the one state kept between
// calls is the running watch.
class WindowsHidBackend final : public HidBackend {
public:
    std::vector<HidDeviceInfo> presentDevices() override { return presentHidDevices(); }

    std::unique_ptr<FeatureDevice> open(const HidDeviceInfo& device,
                                        OpenFailure& failure) override {
        return openFeatureConnection(device, failure);
    }

    std::unique_ptr<HidInputReader> startReading(const HidDeviceInfo& device,
                                                 InputReportHandler onReport) override {
        // Only the path goes on: the reader opens its own handle, so it needs no earlier open()
        // and outlives any connection.
        return startInputReader(device.path, std::move(onReport));
    }

    bool watch(std::function<void()> onChange) override {
        // The result replaces the earlier watch even when it is null, so a failed second call also
        // ends the watch that was running.
        watch_ = DeviceWatch::start(std::move(onChange));
        return watch_ != nullptr;
    }

    void takeWatchNotices() override {
        // Null before watch() has been called and after it failed; there are no notices to take
        // then.
        if (watch_) {
            watch_->takePending();
        }
    }

private:
    std::unique_ptr<DeviceWatch> watch_;
};

}  // namespace

std::unique_ptr<HidBackend> makeSystemHidBackend() {
    return std::make_unique<WindowsHidBackend>();
}

}  // namespace virlok
