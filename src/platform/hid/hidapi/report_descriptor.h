#pragma once

#include <cstdint>
#include <span>

namespace virlok {

// The length in bytes of the longest feature report the HID report descriptor declares, the
// report ID byte included (also when the device uses no report IDs: it then sends report 0),
// the way Windows counts FeatureReportByteLength. 0 when the descriptor declares no feature
// report or is malformed. Safe on any input: reads only within the span, work linear in its size.
int featureReportByteLength(std::span<const std::uint8_t> descriptor);

}  // namespace virlok
