#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "sim/hid_backend_sim.h"
#include "sim/virlok_device.h"

namespace virlok::test {

// A Вирлок-18 whose answers can be held back: while held, every read waits, as a read that
// the device leaves unanswered holds the kernel's transfer (usbhid gives up after 5 s; this
// waits until let go).
class LatchedHid final : public SimulatedHid {
public:
    explicit LatchedHid(std::shared_ptr<VirlokDevice> device) : device_(std::move(device)) {}

    std::uint16_t vendorId() const override { return device_->vendorId(); }
    std::uint16_t productId() const override { return device_->productId(); }
    int FeatureReportByteLength() override { return device_->FeatureReportByteLength(); }
    TransferResult SetFeature(const std::uint8_t* report, std::size_t length) override {
        return device_->SetFeature(report, length);
    }
    TransferResult GetFeature(std::uint8_t* report, std::size_t length) override {
        {
            std::unique_lock lock(mutex_);
            ++waiting_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !held_; });
            --waiting_;
        }
        return device_->GetFeature(report, length);
    }

    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void letGo() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    // Waits until a read is held.
    void waitForAHeldRead() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return waiting_ > 0; });
    }

private:
    std::shared_ptr<VirlokDevice> device_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int waiting_ = 0;
};

}  // namespace virlok::test
