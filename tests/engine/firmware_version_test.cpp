// How an image's signed version stands to the firmware a device reports, and when the engine
// asks before writing an older one.

#include <gtest/gtest.h>

#include "engine/firmware_version.h"
#include "protocol/commands.h"

namespace virlok {
namespace {

// Pins down two rules with tables: how two version strings are ordered, and when that order gives
// a reason to hold an image back. The first table goes straight to compareVersions; the second
// builds an UpdateImage and a PollReading for each row and passes both to olderImageReason, where
// an empty result means the image is taken. Neither needs a device or a file, and the rows share
// no state.
std::string shown(VersionOrder order) {
    switch (order) {
        case VersionOrder::Older:
            return "older";
        case VersionOrder::Same:
            return "same";
        case VersionOrder::Newer:
            return "newer";
        case VersionOrder::Unordered:
            break;
    }
    // Reached for Unordered, and for a value outside the enumerators, so every path returns a
    // text.
    return "unordered";
}

TEST(FirmwareVersionTest, VersionsCompareByTheirNumbersAfterTheLetter) {
    struct Case {
        std::string_view image;
        std::string_view device;
        VersionOrder order;
    };
    // Parts count as whole numbers: "I1.10" is newer than "I1.9" because 10 > 9, though as text it
    // would sort first, and "09" equals "9".
    const Case cases[] = {
        {"I1.10", "I1.9", VersionOrder::Newer},
        {"I1.9", "I1.10", VersionOrder::Older},
        {"I1.09", "I1.9", VersionOrder::Same},
        {"I1.09", "I1.09", VersionOrder::Same},
        {"I2.00", "I1.99", VersionOrder::Newer},
        {"I1.08", "I1.09", VersionOrder::Older},
        // The device's five characters, padded.
        {"I1.9", std::string_view("I1.9\0", 5), VersionOrder::Same},
        {"I1.9", "I1.9 ", VersionOrder::Same},
        // Different forms are not ordered.
        {"J1.09", "I1.09", VersionOrder::Unordered},
        {"I1.09.1", "I1.09", VersionOrder::Unordered},
        {"I1.x9", "I1.09", VersionOrder::Unordered},
        {"1.09", "I1.09", VersionOrder::Unordered},
        {"I1..9", "I1.09", VersionOrder::Unordered},
        {"I", "I1.09", VersionOrder::Unordered},
    };
    for (const Case& c : cases) {
        // Compared as words, so a failed row prints "older" or "same" instead of a raw enum value.
        EXPECT_EQ(shown(compareVersions(c.image, c.device)), shown(c.order))
            << c.image << " against " << c.device;
    }
}

// Only a signed image meets the policy, only on a device whose valid firmware reported its
// version; a device to repair takes any image.
TEST(FirmwareVersionTest, OnlyAValidDevicesNewerVersionHoldsBackASignedImage) {
    struct Case {
        const char* name;
        std::optional<std::string> image;
        std::optional<std::uint8_t> marker;
        std::optional<std::string> device;
        bool refused;
    };
    // Each later row changes one field of the first, so a changed result points to that field
    // alone. An incomparable version is refused like an older one, while a missing value refuses
    // nothing.
    const Case cases[] = {
        {"older, valid firmware", "I1.08", MarkerValid, "I1.09", true},
        {"not comparable", "K1.08", MarkerValid, "I1.09", true},
        {"the same", "I1.09", MarkerValid, "I1.09", false},
        {"newer", "I1.10", MarkerValid, "I1.09", false},
        {"older, firmware waiting for an update", "I1.08", MarkerErased, "I1.09", false},
        {"older, version not read", "I1.08", MarkerValid, std::nullopt, false},
        {"older, marker not read", "I1.08", std::nullopt, "I1.09", false},
        {"no signed version", std::nullopt, MarkerValid, "I1.09", false},
    };
    for (const Case& c : cases) {
        UpdateImage image;
        image.version = c.image;
        image.path = "/tmp/firmware.bin";
        PollReading reading;
        reading.marker = c.marker;
        reading.version = c.device;
        const std::optional<std::string> why = olderImageReason(image, reading);
        EXPECT_EQ(why.has_value(), c.refused) << c.name;
        // The reason must name the file and both versions. Rows expected to be refused therefore
        // need image and device set, as both are dereferenced here.
        if (why) {
            EXPECT_NE(why->find("/tmp/firmware.bin"), std::string::npos) << *why;
            EXPECT_NE(why->find(*c.image), std::string::npos) << *why;
            EXPECT_NE(why->find(*c.device), std::string::npos) << *why;
        }
    }
}

}  // namespace
}  // namespace virlok
