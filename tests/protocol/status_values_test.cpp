// The poll's value rules, without a window.

#include <gtest/gtest.h>

#include "protocol/status_values.h"

namespace virlok {
namespace {

TEST(BatteryReading, TruncatesTheMillivoltsAndWarnsBelow3600) {
    struct Case {
        std::uint16_t raw;
        unsigned shown;
        bool low;
    };
    for (const Case c : {Case{3584, 3915, false}, Case{3295, 3599, true}, Case{3296, 3600, false},
                         Case{0, 0, true}, Case{65535, 71590, false}}) {
        const BatteryReading reading = batteryReading(c.raw);
        EXPECT_EQ(reading.shownMillivolts, c.shown) << c.raw;
        EXPECT_EQ(reading.low, c.low) << c.raw;
    }
}

TEST(BatteryReading, EqualsTheIntegerFormulaForEveryRawValue) {
    for (unsigned raw = 0; raw <= 0xFFFF; ++raw) {
        const BatteryReading reading = batteryReading(static_cast<std::uint16_t>(raw));
        ASSERT_EQ(reading.shownMillivolts, raw * 10924 / 10000) << raw;
        ASSERT_EQ(reading.low, reading.shownMillivolts < 3600) << raw;
    }
}

TEST(SerialText, SwapsTheHalvesOfEachByte) {
    Report answer{};
    const std::uint8_t serial[] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA,
                                   0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67};
    std::copy(std::begin(serial), std::end(serial), answer.begin() + 1);
    answer[13] = 0xAB;
    EXPECT_EQ(serialText(answer), "0123456789ABCDEF10325476");
}

TEST(VersionText, KeepsAllFiveCharactersIncludingZeros) {
    Report answer{};
    answer[1] = 'A';
    answer[2] = '1';
    answer[5] = 0xFF;
    EXPECT_EQ(versionText(answer), std::string("A1\0\0\xFF", 5));
}

TEST(IntegerTextConverts, FollowsTheConversionRules) {
    struct Case {
        std::string_view text;
        bool converts;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {"108", true},  {"  7", true},      {"+12", true},    {"-12", true},
        {"$1F", true},  {"x1f", true},      {"X1F", true},    {"0x1F", true},
        {"0XaB", true}, {"10\0"sv, true},   {"1\0x"sv, true}, {"", false},
        {"   ", false}, {"\0\08"sv, false}, {"+", false},     {"+-1", false},
        {"1 ", false},  {" 1 2", false},    {"\t1", false},   {"$", false},
        {"0x", false},  {"0xG", false},     {"1.0", false},   {"\xFF\xFF\xFF", false},
        {"1a", false},  {"- 1", false},     {"$-1", false},   {"٣", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(integerTextConverts(c.text), c.converts) << '"' << c.text << '"';
    }
}

TEST(VersionNumberConverts, TakesTheSecondFourthAndFifthCharacters) {
    using namespace std::string_view_literals;
    EXPECT_TRUE(versionNumberConverts("I1.08"));
    EXPECT_TRUE(versionNumberConverts("A1.0\0"sv));
    EXPECT_TRUE(versionNumberConverts("V . 7"));
    EXPECT_FALSE(versionNumberConverts("I\0.08"sv));
    EXPECT_FALSE(versionNumberConverts("\xFF\xFF\xFF\xFF\xFF"));
    EXPECT_FALSE(versionNumberConverts("I1.0b"));
}

// What every real device answers is a letter, digits, a dot and digits: a version whose number
// converts but whose characters are no version's is not read, and none is shown.
TEST(ReadVersion, ShowsOnlyAVersionOfARealOnesForm) {
    using namespace std::string_view_literals;
    struct Case {
        const char* name;
        std::string_view answered;
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {"a real one", "I1.08", "I1.08"},
        {"lower case", "i1.08", "i1.08"},
        {"its padding dropped", "A1.0\0"sv, "A1.0"},
        {"all but two padding", "I1\0\0\0"sv, "I1"},
        {"blanks in its number", "V . 7", "V . 7"},
        {"a hexadecimal number", "Ix.FF", "Ix.FF"},
        {"as an older history kept it, short", "I1.1", "I1.1"},
        {"ESC c, a terminal reset",
         "Ax\x1B"
         "c\0"sv,
         std::nullopt},
        {"CSI, NUL and y diaeresis",
         "\x9B"
         "2J\0\xFF"sv,
         std::nullopt},
        {"a zero inside",
         "I1.\0"
         "8"sv,
         std::nullopt},
        {"a tab inside", "I1\t08", std::nullopt},
        {"DEL",
         "I1\x7F"
         "08",
         std::nullopt},
        {"a Latin-1 letter first",
         "\xC9"
         "1.08",
         std::nullopt},
        {"a byte of UTF-8",
         "I1\xE2"
         "08",
         std::nullopt},
        {"a digit first", "11.08", std::nullopt},
        {"a blank first", " 1.08", std::nullopt},
        {"a number that does not convert", "I1.0b", std::nullopt},
        {"zeros only", "\0\0\0\0\0"sv, std::nullopt},
        {"longer than five", "I1.08a", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readVersion(c.answered), c.version) << c.name;
    }
}

}  // namespace
}  // namespace virlok
