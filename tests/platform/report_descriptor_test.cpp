/*
 * Checks featureReportByteLength(), which reads a HID report descriptor and gives the length of
 * its longest feature report, with one byte added for the report ID. Descriptors are assembled by
 * join() from small named runs of items, so a table row reads like the descriptor it stands for.
 * Three tests build on that: a table of valid and malformed descriptors, each prefix of one valid
 * descriptor, and random bytes. In all of them 0 is the answer for a malformed descriptor as well
 * as for one without a feature report.
 */
#include "platform/hid/hidapi/report_descriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace virlok {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Concatenates the parts in order without checking them, so a part may also be a cut or malformed
// item.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// These constants are initialised in the order they are written, so one that join() builds from
// others has to stay below them.
const Bytes VendorCollection = {0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
                                0x09, 0x01,        // Usage 1
                                0xA1, 0x01};       // Collection (Application)
const Bytes EndCollection = {0xC0};
// The maximum takes two data bytes because a single 0xFF would read as -1 in a signed item. With a
// size of 8 bits, the report count equals the number of bytes.
const Bytes ByteFields = {0x15, 0x00,        // Logical Minimum 0
                          0x26, 0xFF, 0x00,  // Logical Maximum 255
                          0x75, 0x08};       // Report Size 8
// The low two bits of an item's first byte give its data size, here one byte, so this reaches only
// 255. Larger counts are written out in the table with 0x96 or 0x97, low byte first: 0x96, 0xFE,
// 0xFF is 65534.
Bytes reportCount(std::uint8_t count) {
    return {0x95, count};
}
// A report ID stays in force for the main items after it until another one or a Pop replaces it.
Bytes reportId(std::uint8_t id) {
    return {0x85, id};
}
const Bytes Feature = {0x09, 0x02, 0xB1, 0x02};  // Usage 2, Feature (Data, Var, Abs)
const Bytes Input = {0x09, 0x03, 0x81, 0x02};    // Usage 3, Input (Data, Var, Abs)
const Bytes Output = {0x09, 0x04, 0x91, 0x02};   // Usage 4, Output (Data, Var, Abs)
// Push saves the global items, among them report ID, size and count, and Pop brings the last saved
// set back.
const Bytes Push = {0xA4};
const Bytes Pop = {0xB4};

// The Вирлок-18's: one 24-byte feature report and no report IDs.
const Bytes TwentyFourByteFeature =
    join({VendorCollection, ByteFields, reportCount(24), Feature, EndCollection});

struct Case {
    std::string name;
    Bytes descriptor;
    // Includes the report ID byte even when the descriptor declares no IDs: 24 * 8 bits are 24
    // bytes, and 25 is expected.
    int expected;
};

// Fields of one report ID add up, and the longest ID wins: 20 + 10 bytes under ID 2 give 31,
// against 9 for ID 1. Bits are rounded up before the ID byte is added, so 9 bits make 2 + 1 = 3.
// The upper limit is 0xFFFF with that byte included: 65534 + 1 still fits, while two fields of
// 32768 bytes do not and give 0.
TEST(ReportDescriptor, FeatureReportByteLength) {
    const Case cases[] = {
        {"one 24-byte report without report ID", TwentyFourByteFeature, 25},
        {"empty", {}, 0},
        {"input and output only",
         join({VendorCollection, ByteFields, reportCount(64), Input, Output, EndCollection}), 0},
        {"the longest of several report IDs, split items added up",
         join({VendorCollection, ByteFields, reportId(1), reportCount(8), Feature, reportId(2),
               reportCount(20), Feature, reportCount(10), Feature, reportId(3), reportCount(60),
               Input, EndCollection}),
         31},
        {"bits rounded up to whole bytes",
         join({VendorCollection, {0x75, 0x01, 0x95, 0x09}, Feature, EndCollection}), 3},
        {"four-byte items: a count and an extended usage",
         join({VendorCollection,
               ByteFields,
               {0x97, 24, 0, 0, 0},
               {0x0B, 0x02, 0x00, 0x00, 0xB1},
               {0xB1, 0x02},
               EndCollection}),
         25},
        {"pop restores report ID and count",
         join({VendorCollection, ByteFields, reportId(1), reportCount(30), Feature, Push,
               reportId(2), reportCount(4), Feature, Pop, Feature, EndCollection}),
         61},
        {"long item skipped, its data not read as items",
         join({VendorCollection,
               ByteFields,
               reportCount(24),
               {0xFE, 0x04, 0x10, 0x95, 0xFF, 0xB1, 0x02},
               Feature,
               EndCollection}),
         25},
        {"pop without push", join({TwentyFourByteFeature, Pop}), 0},
        {"push deeper than any device nests", join({Bytes(65, 0xA4), TwentyFourByteFeature}), 0},
        {"report ID 0",
         join({VendorCollection, ByteFields, reportId(0), reportCount(24), Feature, EndCollection}),
         0},
        {"report ID wider than a byte",
         join({VendorCollection,
               ByteFields,
               {0x86, 0x01, 0x01},
               reportCount(24),
               Feature,
               EndCollection}),
         0},
        {"longer than a transfer can carry",
         join({VendorCollection,
               {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF},
               Feature,
               EndCollection}),
         0},
        {"just short of what a transfer can carry",
         join({VendorCollection, ByteFields, {0x96, 0xFE, 0xFF}, Feature, EndCollection}), 0xFFFF},
        {"many items adding up past a transfer",
         join({VendorCollection, ByteFields, {0x96, 0x00, 0x80}, Feature, Feature, EndCollection}),
         0},
        {"short item cut off in its data", join({TwentyFourByteFeature, {0x26, 0xFF}}), 0},
        {"long item cut off in its header", join({TwentyFourByteFeature, {0xFE, 0x04}}), 0},
        {"long item cut off in its data",
         join({TwentyFourByteFeature, {0xFE, 0x04, 0x10, 0x01, 0x02}}), 0},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(featureReportByteLength(test.descriptor), test.expected) << test.name;
    }
}

// Every cut of a valid descriptor either ends on an item boundary, where it counts what came
// before, or inside an item, where it is malformed; each is read from a buffer of its exact size.
TEST(ReportDescriptor, EveryPrefixOfAValidDescriptor) {
    // The descriptor has 21 bytes and its last item is one byte long, so this is 20. Lengths 0 to
    // 19 lack the complete Feature item and give 0; 20 and 21 give 25, as an unclosed collection
    // is accepted.
    const std::size_t featureItemEnd = TwentyFourByteFeature.size() - EndCollection.size();
    for (std::size_t length = 0; length <= TwentyFourByteFeature.size(); ++length) {
        const Bytes prefix(TwentyFourByteFeature.begin(), TwentyFourByteFeature.begin() + length);
        EXPECT_EQ(featureReportByteLength(prefix), length >= featureItemEnd ? 25 : 0)
            << "first " << length << " bytes";
    }
}

TEST(ReportDescriptor, RandomInputStaysInRange) {
    // The fixed seed repeats the same descriptors on each run, so a failure can be reproduced.
    std::mt19937 random(20240611);
    // Drawn as int because the standard does not allow a distribution over an 8-bit type.
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> size(0, 512);
    for (int round = 0; round < 20000; ++round) {
        Bytes descriptor(size(random));
        for (auto& value : descriptor) {
            value = static_cast<std::uint8_t>(byte(random));
        }
        const int length = featureReportByteLength(descriptor);
        ASSERT_GE(length, 0);
        ASSERT_LE(length, 0xFFFF);
    }
}

}  // namespace
}  // namespace virlok
