#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/hid/hid_backend.h"

namespace virlok::test {

// The simulated bus as the system's devices would look: real ones, to which the placeholder
// image may not be sent.
class RealLookingBackend final : public HidBackend {
public:
    explicit RealLookingBackend(std::unique_ptr<HidBackend> bus) : bus_(std::move(bus)) {}
    std::vector<HidDeviceInfo> presentDevices() override { return bus_->presentDevices(); }
    std::unique_ptr<FeatureDevice> open(const HidDeviceInfo& device,
                                        OpenFailure& failure) override {
        return bus_->open(device, failure);
    }
    std::unique_ptr<HidInputReader> startReading(const HidDeviceInfo& device,
                                                 InputReportHandler onReport) override {
        return bus_->startReading(device, std::move(onReport));
    }
    bool watch(std::function<void()> onChange) override { return bus_->watch(std::move(onChange)); }

private:
    std::unique_ptr<HidBackend> bus_;
};

}  // namespace virlok::test
