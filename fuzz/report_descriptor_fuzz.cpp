// The report descriptor parser on any bytes: it must stay inside the input, finish, and give
// an answer that could be a feature report length.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/hid/hidapi/report_descriptor.h"

namespace {

void require(bool holds, const char* promise) {
    if (!holds) {
        std::fprintf(stderr, "broken promise: %s\n", promise);
        std::abort();
    }
}

// A Usage: a local item, which says nothing about report sizes.
constexpr std::uint8_t LocalUsageItem[] = {0x09, 0x01};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of the input's exact size, so that a read past its end is caught.
    const std::vector<std::uint8_t> descriptor(data, data + size);
    const int length = virlok::featureReportByteLength(descriptor);
    // Report ID byte and at least one byte, at most what a control transfer can carry.
    require(length == 0 || (length >= 2 && length <= 0xFFFF), "a possible length or 0");
    require(virlok::featureReportByteLength(descriptor) == length, "the same answer twice");

    std::vector<std::uint8_t> prefixed(std::begin(LocalUsageItem), std::end(LocalUsageItem));
    prefixed.insert(prefixed.end(), descriptor.begin(), descriptor.end());
    require(virlok::featureReportByteLength(prefixed) == length,
            "a local item in front changes nothing");
    return 0;
}
