#pragma once

#include <cstdint>
#include <optional>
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

// The version as a person is shown it, from its five characters (fewer: the missing ones are
// zeros): without the zeros that pad it, when its number converts and its characters have the
// form of every real device's version ("I1.08"): printable ASCII only (U+0020..U+007E), the
// first an ASCII letter. nullopt otherwise: whatever the device answered, no version was read.
std::optional<std::string> readVersion(std::string_view versionText);

}  // namespace virlok
