// What a device sends, made fit to show: controls spelled out, ill-formed UTF-8 replaced.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "protocol/device_text.h"

namespace virlok {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// U+FFFD in UTF-8, three bytes long.
const std::string Replacement = "\xEF\xBF\xBD";

// Gives the bytes in hex for failure messages, so that a failing case does not send raw control
// characters to the terminal.
std::string printable(std::string_view bytes) {
    std::string shown;
    for (const char byte : bytes) {
        // Two digits, a space and the terminating NUL need four bytes.
        char hex[8];
        // Where char is signed, 0xFF would widen to a negative int without the cast and print as
        // FFFFFFFF.
        std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(byte));
        shown += hex;
    }
    return shown;
}

// A control is spelled by its code point, not its bytes: C2 9B becomes \x9B. A sequence cut short
// gives one replacement for the whole valid beginning, so F0 9F 94 gives one. Bytes that cannot
// begin or continue a valid sequence are replaced one by one, so the surrogate ED A0 80 gives
// three.
TEST(ShownDeviceText, SpellsOutControlsAndBidiAndReplacesIllFormedUtf8) {
    struct Case {
        const char* name;
        // A view can carry a NUL, but only if the literal has the sv suffix; built from a plain
        // literal it would end before the NUL.
        std::string_view sent;
        std::string shown;
    };
    // Some literals are split because a hex escape takes in every hex digit that follows: "\x1Bc"
    // would be one escape, not ESC and a c.
    const Case cases[] = {
        {"a version", "I1.08", "I1.08"},
        {"Cyrillic, quotes and a backslash", "Вирлок \"18\" \\x", "Вирлок \"18\" \\x"},
        {"tab and newline", "a\tb\nc", "a\tb\nc"},
        {"ESC c, a terminal reset",
         "Ax\x1B"
         "c",
         "Ax\\x1Bc"},
        {"NUL", "I1.0\0"sv, "I1.0\\x00"},
        {"carriage return and backspace", "ok\r\bno", "ok\\x0D\\x08no"},
        {"the last C0 control", "\x1F", "\\x1F"},
        {"DEL", "\x7F", "\\x7F"},
        {"C1 CSI",
         "\xC2\x9B"
         "2J",
         "\\x9B2J"},
        {"the first and last C1 controls", "\xC2\x80\xC2\x9F", "\\x80\\x9F"},
        {"no-break space after C1", "\xC2\xA0", "\xC2\xA0"},
        {"right-to-left override",
         "ab\xE2\x80\xAE"
         "cd",
         "ab\\u202Ecd"},
        {"left-to-right embedding", "\xE2\x80\xAA", "\\u202A"},
        {"pop directional formatting", "\xE2\x80\xAC", "\\u202C"},
        {"isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
         "\\u2066\\u2067\\u2068\\u2069"},
        {"paragraph separator and narrow no-break space beside them",
         "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
         "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
        {"four bytes", "\xF0\x9F\x94\x8B", "\xF0\x9F\x94\x8B"},
        {"a Latin-1 byte",
         "\xFF"
         "12",
         Replacement + "12"},
        {"a lone continuation byte",
         "a\x80"
         "b",
         "a" + Replacement + "b"},
        {"a cut sequence", "\xE2\x80", Replacement},
        {"a cut sequence before ASCII",
         "\xF0\x9F\x94"
         "A",
         Replacement + "A"},
        {"an overlong slash", "\xC0\xAF", Replacement + Replacement},
        {"an overlong three-byte form", "\xE0\x80\x80", Replacement + Replacement + Replacement},
        {"a surrogate", "\xED\xA0\x80", Replacement + Replacement + Replacement},
        {"past U+10FFFF", "\xF4\x90\x80\x80",
         Replacement + Replacement + Replacement + Replacement},
        {"a control after an ill-formed byte", "\xFE\x1B", Replacement + "\\x1B"},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shownDeviceText(c.sent), c.shown)
            << c.name << ": " << printable(shownDeviceText(c.sent));
    }
}

// What is shown has nothing left to spell out or replace, whatever was sent: every string of one
// or two bytes, and of three after each lead byte.
TEST(ShownDeviceText, LeavesNothingToReplaceInWhatItShows) {
    // Showing a text twice must change nothing the second time. This relies on backslashes passing
    // unchanged, or the \x1B written for an ESC would be altered on the next pass.
    const auto once = [](const std::string& sent) {
        const std::string shown = shownDeviceText(sent);
        EXPECT_EQ(shownDeviceText(shown), shown) << printable(sent);
        EXPECT_EQ(wellFormedUtf8(shown), shown) << printable(sent);
    };
    for (int first = 0; first < 256; ++first) {
        once(std::string(1, static_cast<char>(first)));
        for (int second = 0; second < 256; ++second) {
            // The braces build a string from the characters themselves, so a zero byte is kept as
            // content.
            once({static_cast<char>(first), static_cast<char>(second)});
        }
    }
    // Leads below 0xE0 cannot begin a sequence of three bytes, so the shorter strings cover them.
    // Leads from 0xF0 up give four-byte sequences cut short and bytes that are never valid. The
    // third byte takes all values, so a sequence broken by ASCII or a control is included.
    for (int lead = 0xE0; lead < 256; ++lead) {
        for (int second = 0x80; second < 0xC0; ++second) {
            for (int third = 0; third < 256; ++third) {
                once(
                    {static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third)});
            }
        }
    }
}

// Unlike shownDeviceText(), wellFormedUtf8() lets controls and bidi overrides through, since they
// are well-formed: ESC stays one byte and is not spelled out.
TEST(WellFormedUtf8, ReplacesOnlyIllFormedSequences) {
    struct Case {
        std::string_view bytes;
        std::string utf8;
    };
    // The first row needs sv on one side and s on the other, so that the NUL at its end is
    // compared too.
    const Case cases[] = {
        {"\x1B[2J\t\0"sv, "\x1B[2J\t\0"s},
        {"\xC2\x9B\xE2\x80\xAE", "\xC2\x9B\xE2\x80\xAE"},
        {"/tmp/\xFF.bin", "/tmp/" + Replacement + ".bin"},
        {"\xE2\x80", Replacement},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wellFormedUtf8(c.bytes), c.utf8) << printable(c.bytes);
    }
}

}  // namespace
}  // namespace virlok
