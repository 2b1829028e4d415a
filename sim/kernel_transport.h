#pragma once

#include <cstdint>
#include <vector>

namespace virlok {

// How a kernel transport (uhid, USB) answers a feature transfer, apart from what the device
// model says.
enum class TransportAnswer : std::uint8_t {
    Model,    // the model's answer, as long as the model gives it
    Short,    // a read's answer cut to half its length
    Error,    // an error instead of the answer: EIO through uhid, a stalled request on USB
    Silence,  // no answer at all; the kernel gives up after its own timeout
};

// The Вирлок-18's report descriptor: an 8-byte input report and a 24-byte feature report,
// no report IDs.
std::vector<std::uint8_t> virlokReportDescriptor();
// A boot keyboard's report descriptor.
std::vector<std::uint8_t> keyboardReportDescriptor();

}  // namespace virlok
