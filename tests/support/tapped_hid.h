#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "sim/hid_backend_sim.h"

namespace virlok::test {

// A simulated device seen through a tap: every transfer goes on to the device inside, and then
// the hook runs with the number of transfers so far. Events can so be aimed at a point in the
// traffic, which a seed reproduces, rather than at a moment, which it does not.
class TappedHid final : public SimulatedHid {
public:
    using Hook = std::function<void(std::uint64_t transfers)>;

    TappedHid(std::shared_ptr<SimulatedHid> inner, Hook afterTransfer)
        : inner_(std::move(inner)), afterTransfer_(std::move(afterTransfer)) {}

    std::uint16_t vendorId() const override { return inner_->vendorId(); }
    std::uint16_t productId() const override { return inner_->productId(); }
    std::string productName() const override { return inner_->productName(); }
    int FeatureReportByteLength() override { return inner_->FeatureReportByteLength(); }

    TransferResult SetFeature(const std::uint8_t* report, std::size_t length) override {
        const TransferResult result = inner_->SetFeature(report, length);
        tapped();
        return result;
    }
    TransferResult GetFeature(std::uint8_t* report, std::size_t length) override {
        const TransferResult result = inner_->GetFeature(report, length);
        tapped();
        return result;
    }

    // The device inside unplugs itself and sends its input reports through this slot.
    void attached(SimHidBus& bus, int slot) override { inner_->attached(bus, slot); }

private:
    void tapped() {
        ++transfers_;
        if (afterTransfer_) {
            afterTransfer_(transfers_);
        }
    }

    std::shared_ptr<SimulatedHid> inner_;
    Hook afterTransfer_;
    std::uint64_t transfers_ = 0;
};

}  // namespace virlok::test
