#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/hid/hid_backend.h"

namespace virlok::test {

// Another backend's devices, passed on unchanged, for tests that change one thing about them.
// It does not pass on whether the devices are simulated: they look real, and the placeholder
// image may not be sent to them.
class ForwardingBackend : public HidBackend {
public:
    explicit ForwardingBackend(std::unique_ptr<HidBackend> inner) : inner_(std::move(inner)) {}
    std::vector<HidDeviceInfo> presentDevices() override { return inner_->presentDevices(); }
    std::unique_ptr<FeatureDevice> open(const HidDeviceInfo& device,
                                        OpenFailure& failure) override {
        return inner_->open(device, failure);
    }
    std::unique_ptr<HidInputReader> startReading(const HidDeviceInfo& device,
                                                 InputReportHandler onReport) override {
        return inner_->startReading(device, std::move(onReport));
    }
    bool watch(std::function<void()> onChange) override {
        return inner_->watch(std::move(onChange));
    }
    void takeWatchNotices() override { inner_->takeWatchNotices(); }

private:
    std::unique_ptr<HidBackend> inner_;
};

// The simulated bus as the system's devices would look: real ones.
using RealLookingBackend = ForwardingBackend;

}  // namespace virlok::test
