#pragma once

#include "hid/feature_device.h"
#include "sim/hid_backend_sim.h"

namespace virlok {

// Drives a simulated device straight, without a bus or a controller in between.
class SimFeatureDevice final : public FeatureDevice {
public:
    explicit SimFeatureDevice(SimulatedHid& device) : device_(device) {}

    int FeatureReportByteLength() override { return device_.featureReportLength(); }
    bool SetFeature(const std::uint8_t* report, std::size_t length) override {
        return device_.setFeature(report, length);
    }
    bool GetFeature(std::uint8_t* report, std::size_t length) override {
        return device_.getFeature(report, length);
    }

private:
    SimulatedHid& device_;
};

}  // namespace virlok
