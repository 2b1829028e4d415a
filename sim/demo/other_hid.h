#pragma once

#include <cstdint>
#include <string>

#include "sim/hid_backend_sim.h"

namespace virlok {

// Another HID device on the demo's bus, a keyboard: the program has to tell it apart from the
// Вирлок-18 and must not be disturbed by it coming and going.
class OtherHid final : public SimulatedHid {
public:
    static constexpr std::uint16_t VendorId = 0x046D;
    static constexpr std::uint16_t ProductId = 0xC31C;

    std::uint16_t vendorId() const override { return VendorId; }
    std::uint16_t productId() const override { return ProductId; }
    std::string productName() const override { return "USB Keyboard"; }
    int featureReportLength() override { return 0; }
    bool setFeature(const std::uint8_t* /*report*/, std::size_t /*length*/) override {
        return false;
    }
    bool getFeature(std::uint8_t* /*report*/, std::size_t /*length*/) override { return false; }
};

}  // namespace virlok
