#include "protocol/status_values.h"

#include <algorithm>
#include <cctype>

namespace virlok {

BatteryReading batteryReading(std::uint16_t raw) {
    const double millivolts = raw * MillivoltsPerUnit;
    // The shown value drops the fraction, but the low-battery test uses the unrounded one.
    return {static_cast<unsigned>(millivolts), millivolts < LowBatteryMillivolts};
}

std::uint16_t rawBattery(const Report& answer) {
    return static_cast<std::uint16_t>(answer[1] << 8 | answer[2]);
}

std::string serialText(const Report& answer) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(24);
    for (std::size_t i = 1; i <= 12; ++i) {
        // The low half of each byte comes first: 0x1A is written as "A1".
        text += Hex[answer[i] & 0x0F];
        text += Hex[answer[i] >> 4];
    }
    return text;
}

std::string versionText(const Report& answer) {
    return std::string(reinterpret_cast<const char*>(answer.data() + 1), 5);
}

bool versionNumberConverts(std::string_view version) {
    // The version must hold at least five characters; "V1.23" is tested as "123".
    const char number[] = {version[1], version[3], version[4]};
    return integerTextConverts(std::string_view(number, 3));
}

std::optional<std::string> readVersion(std::string_view versionText) {
    constexpr std::size_t Characters = 5;
    if (versionText.size() > Characters) {
        return std::nullopt;
    }
    std::string padded(versionText);
    padded.resize(Characters, '\0');
    if (!versionNumberConverts(padded)) {
        return std::nullopt;
    }
    const std::size_t end = padded.find_last_not_of('\0');
    const std::string version = padded.substr(0, end == std::string::npos ? 0 : end + 1);
    // In ASCII, whatever the locale.
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto printable = [](char c) { return c >= 0x20 && c <= 0x7E; };
    if (version.empty() || !letter(version.front()) ||
        !std::all_of(version.begin(), version.end(), printable)) {
        return std::nullopt;
    }
    return version;
}

bool integerTextConverts(std::string_view text) {
    // Text ends at its first zero byte, as a C string does.
    if (const auto end = text.find('\0'); end != std::string_view::npos) {
        text = text.substr(0, end);
    }
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    // The sign comes before the base prefix: "-$1F" passes, "$-1F" does not.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    const std::string_view rest = text.substr(i);
    std::string_view digits = rest;
    bool hex = false;
    if (rest.starts_with("0x") || rest.starts_with("0X")) {
        digits = rest.substr(2);
        hex = true;
    } else if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
        digits = rest.substr(1);
        hex = true;
    }
    // A sign or prefix alone, such as "+" or "0x", is no number.
    if (digits.empty()) {
        return false;
    }
    for (const char c : digits) {
        const auto u = static_cast<unsigned char>(c);
        if (hex ? !std::isxdigit(u) : !std::isdigit(u)) {
            return false;
        }
    }
    return true;
}

}  // namespace virlok
