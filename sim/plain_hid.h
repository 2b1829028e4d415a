#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "sim/hid_backend_sim.h"

namespace virlok {

// A HID device on the simulated bus that only has an identity: a keyboard, a mouse, or a
// device that claims the Вирлок-18's identity and answers nothing.
class PlainHid final : public SimulatedHid {
public:
    PlainHid(std::uint16_t vendor, std::uint16_t product, std::string name = {})
        : vendor_(vendor), product_(product), name_(std::move(name)) {}

    std::uint16_t vendorId() const override { return vendor_; }
    std::uint16_t productId() const override { return product_; }
    std::string productName() const override { return name_; }
    int FeatureReportByteLength() override { return 0; }
    // A device asked for a report it does not have stalls the request.
    TransferResult SetFeature(const std::uint8_t*, std::size_t) override { return stalled(); }
    TransferResult GetFeature(std::uint8_t*, std::size_t) override { return stalled(); }

private:
    static TransferResult stalled() { return {TransferError::Stalled, EPIPE}; }

    std::uint16_t vendor_;
    std::uint16_t product_;
    std::string name_;
};

}  // namespace virlok
