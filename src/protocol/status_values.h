#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/report.h"

namespace virlok {

// Battery: the raw value is answer byte 1 (high) and byte 2 (low); the shown value is the
// millivolts truncated toward zero, and a value below 3600 mV asks for charging.
inline constexpr double MillivoltsPerUnit = 1.0924;
inline constexpr double LowBatteryMillivolts = 3600.0;

struct BatteryReading {
    unsigned shownMillivolts;
    bool low;
};

BatteryReading batteryReading(std::uint16_t raw);
std::uint16_t rawBattery(const Report& answer);

// The serial number: answer bytes 1..12, each with its two halves exchanged, as 24 upper-case
// hexadecimal digits.
std::string serialText(const Report& answer);

// The version: answer bytes 1..5, each byte the character of that code (Latin-1), so the text
// always has five characters, U+0000 included. Returned as Latin-1 bytes.
std::string versionText(const Report& answer);

// Whether the version number text (characters 2, 4 and 5 of the version) converts to an
// integer: leading blanks, one sign, then decimal digits or a hexadecimal number after "$",
// "x", "X", "0x" or "0X"; the text ends at its end or at its first U+0000.
bool versionNumberConverts(std::string_view versionText);
bool integerTextConverts(std::string_view text);

}  // namespace virlok
