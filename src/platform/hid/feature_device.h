#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hid/transfer_result.h"

namespace virlok {

// A device that exchanges feature reports, the one interface for all of them: the controller's
// device objects, the backends' open handles and the simulated devices. The report length
// counts the report ID byte and is 0 when the capabilities cannot be read; byte 0 of the
// buffer carries the report ID in both directions. A transfer tells why it failed.
class FeatureDevice {
public:
    virtual ~FeatureDevice() = default;
    virtual int FeatureReportByteLength() = 0;
    virtual TransferResult SetFeature(const std::uint8_t* report, std::size_t length) = 0;
    virtual TransferResult GetFeature(std::uint8_t* report, std::size_t length) = 0;
};

}  // namespace virlok
