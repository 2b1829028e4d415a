#include "protocol/device_text.h"

#include <cstdint>
#include <cstdio>

namespace virlok {

namespace {

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

// The sequence at the start of `text`: its code point and length when it is well-formed; when
// it is not, the length of its maximal subpart (at least one byte), which one U+FFFD replaces.
struct Sequence {
    char32_t code;
    std::size_t length;
    bool wellFormed;
};

// The well-formed byte sequences of UTF-8: no overlong form, no surrogate, nothing past
// U+10FFFF.
Sequence sequenceAt(std::string_view text) {
    const auto lead = static_cast<std::uint8_t>(text[0]);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t length = 0;
    char32_t code = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return {0, 1, false};
    }
    for (std::size_t index = 1; index < length; ++index) {
        if (index >= text.size()) {
            return {0, index, false};
        }
        const auto next = static_cast<std::uint8_t>(text[index]);
        if (next < low || next > high) {
            return {0, index, false};
        }
        low = 0x80;
        high = 0xBF;
        code = code << 6 | (next & 0x3Fu);
    }
    return {code, length, true};
}

bool isControl(char32_t code) {
    return (code < 0x20 && code != '\t' && code != '\n') || (code >= 0x7F && code <= 0x9F);
}

bool isBidiControl(char32_t code) {
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

enum class Spell { Controls, Nothing };

std::string repaired(std::string_view text, Spell spell) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        const Sequence sequence = sequenceAt(text);
        const char32_t code = sequence.code;
        if (!sequence.wellFormed) {
            shown += ReplacementCharacter;
        } else if (spell == Spell::Controls && isControl(code)) {
            char spelled[8];
            std::snprintf(spelled, sizeof spelled, "\\x%02X", static_cast<unsigned>(code));
            shown += spelled;
        } else if (spell == Spell::Controls && isBidiControl(code)) {
            char spelled[8];
            std::snprintf(spelled, sizeof spelled, "\\u%04X", static_cast<unsigned>(code));
            shown += spelled;
        } else {
            shown += text.substr(0, sequence.length);
        }
        text.remove_prefix(sequence.length);
    }
    return shown;
}

}  // namespace

std::string shownDeviceText(std::string_view text) {
    return repaired(text, Spell::Controls);
}

std::string wellFormedUtf8(std::string_view bytes) {
    return repaired(bytes, Spell::Nothing);
}

}  // namespace virlok
