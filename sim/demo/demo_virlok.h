#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "sim/hid_backend_sim.h"
#include "sim/virlok_device.h"

namespace virlok {

// What the demo's device can do to an update under way.
enum class Interruption { None, InputReport, Unplug };

// The simulated Вирлок-18 as the demo plugs it in. Every transfer goes through to the
// VirlokDevice unchanged; on top of that an input report or an unplug can be set to happen at
// the n-th block write from now, which lands it in the middle of an update at any transfer
// speed, and only there, since nothing else writes blocks.
class DemoVirlok final : public SimulatedHid {
public:
    VirlokDevice& device() { return device_; }
    const VirlokDevice& device() const { return device_; }

    // `blocks` counts the block requests that reach the device, repeated ones included; at the
    // last of them the interruption happens. Replaces one that has not happened yet.
    void interruptAtBlock(Interruption interruption, int blocks);
    void clearInterruption();
    Interruption pendingInterruption() const;
    // Block requests still to come before the pending interruption; 0 when none is pending.
    int blocksBeforeInterruption() const;

    std::uint16_t vendorId() const override { return device_.vendorId(); }
    std::uint16_t productId() const override { return device_.productId(); }
    std::string productName() const override { return device_.productName(); }
    int FeatureReportByteLength() override { return device_.FeatureReportByteLength(); }
    TransferResult SetFeature(const std::uint8_t* report, std::size_t length) override;
    TransferResult GetFeature(std::uint8_t* report, std::size_t length) override {
        return device_.GetFeature(report, length);
    }
    void attached(SimHidBus& bus, int slot) override { device_.attached(bus, slot); }

private:
    Interruption takeDueInterruption();

    VirlokDevice device_;
    mutable std::mutex mutex_;
    Interruption pending_ = Interruption::None;
    int blocksLeft_ = 0;
};

}  // namespace virlok
