/*
 * Converts a serial number's shown text back into bytes, and compares a simulated device's program
 * memory with the built-in image. Both only read their arguments.
 */
#include "sim/demo/bench_values.h"

#include <algorithm>
#include <vector>

#include "image/firmware_image.h"

namespace virlok {

namespace {

std::optional<std::uint8_t> hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    return std::nullopt;
}

}  // namespace

std::optional<VirlokDevice::Serial> serialFromShownText(std::string_view text) {
    VirlokDevice::Serial serial{};
    if (text.size() != 2 * serial.size()) {
        return std::nullopt;
    }
    // The low half comes first in the text: "1A" gives low 1 and high 10, hence 0xA1.
    for (std::size_t i = 0; i < serial.size(); ++i) {
        const auto low = hexDigit(text[2 * i]);
        const auto high = hexDigit(text[2 * i + 1]);
        if (!low || !high) {
            return std::nullopt;
        }
        serial[i] = static_cast<std::uint8_t>(*high << 4 | *low);
    }
    return serial;
}

bool programMatchesImage(const VirlokDevice& device) {
    const auto image = FirmwareImage();
    const std::vector<std::uint8_t> program = device.programBytes(ImageFirstAddress, image.size());
    // Given both ends of both ranges, std::equal also returns false when the lengths differ,
    // instead of reading past the shorter one.
    return std::equal(image.begin(), image.end(), program.begin(), program.end());
}

}  // namespace virlok
