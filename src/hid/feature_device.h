#pragma once

#include <cstddef>
#include <cstdint>

namespace virlok {

// What the feature report exchange needs of a device: its feature report length (the report
// ID byte included, 0 when the capabilities cannot be read) and the two transfers. Byte 0 of
// the buffer carries the report ID in both directions.
class FeatureDevice {
public:
    virtual ~FeatureDevice() = default;
    virtual int FeatureReportByteLength() = 0;
    virtual bool SetFeature(const std::uint8_t* report, std::size_t length) = 0;
    virtual bool GetFeature(std::uint8_t* report, std::size_t length) = 0;
};

}  // namespace virlok
