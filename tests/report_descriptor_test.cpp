#include "hid/hidapi/report_descriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace virlok {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

const Bytes kVendorCollection = {0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
                                 0x09, 0x01,        // Usage 1
                                 0xA1, 0x01};       // Collection (Application)
const Bytes kEndCollection = {0xC0};
const Bytes kByteFields = {0x15, 0x00,        // Logical Minimum 0
                           0x26, 0xFF, 0x00,  // Logical Maximum 255
                           0x75, 0x08};       // Report Size 8
Bytes reportCount(std::uint8_t count) {
    return {0x95, count};
}
Bytes reportId(std::uint8_t id) {
    return {0x85, id};
}
const Bytes kFeature = {0x09, 0x02, 0xB1, 0x02};  // Usage 2, Feature (Data, Var, Abs)
const Bytes kInput = {0x09, 0x03, 0x81, 0x02};    // Usage 3, Input (Data, Var, Abs)
const Bytes kOutput = {0x09, 0x04, 0x91, 0x02};   // Usage 4, Output (Data, Var, Abs)
const Bytes kPush = {0xA4};
const Bytes kPop = {0xB4};

// The Вирлок-18's: one 24-byte feature report and no report IDs.
const Bytes kTwentyFourByteFeature =
    join({kVendorCollection, kByteFields, reportCount(24), kFeature, kEndCollection});

struct Case {
    std::string name;
    Bytes descriptor;
    int expected;
};

TEST(ReportDescriptor, FeatureReportByteLength) {
    const Case cases[] = {
        {"one 24-byte report without report ID", kTwentyFourByteFeature, 25},
        {"empty", {}, 0},
        {"input and output only",
         join({kVendorCollection, kByteFields, reportCount(64), kInput, kOutput, kEndCollection}),
         0},
        {"the longest of several report IDs, split items added up",
         join({kVendorCollection, kByteFields, reportId(1), reportCount(8), kFeature, reportId(2),
               reportCount(20), kFeature, reportCount(10), kFeature, reportId(3), reportCount(60),
               kInput, kEndCollection}),
         31},
        {"bits rounded up to whole bytes",
         join({kVendorCollection, {0x75, 0x01, 0x95, 0x09}, kFeature, kEndCollection}), 3},
        {"four-byte items: a count and an extended usage",
         join({kVendorCollection,
               kByteFields,
               {0x97, 24, 0, 0, 0},
               {0x0B, 0x02, 0x00, 0x00, 0xB1},
               {0xB1, 0x02},
               kEndCollection}),
         25},
        {"pop restores report ID and count",
         join({kVendorCollection, kByteFields, reportId(1), reportCount(30), kFeature, kPush,
               reportId(2), reportCount(4), kFeature, kPop, kFeature, kEndCollection}),
         61},
        {"long item skipped, its data not read as items",
         join({kVendorCollection,
               kByteFields,
               reportCount(24),
               {0xFE, 0x04, 0x10, 0x95, 0xFF, 0xB1, 0x02},
               kFeature,
               kEndCollection}),
         25},
        {"pop without push", join({kTwentyFourByteFeature, kPop}), 0},
        {"push deeper than any device nests", join({Bytes(65, 0xA4), kTwentyFourByteFeature}), 0},
        {"report ID 0",
         join({kVendorCollection, kByteFields, reportId(0), reportCount(24), kFeature,
               kEndCollection}),
         0},
        {"report ID wider than a byte",
         join({kVendorCollection,
               kByteFields,
               {0x86, 0x01, 0x01},
               reportCount(24),
               kFeature,
               kEndCollection}),
         0},
        {"longer than a transfer can carry",
         join({kVendorCollection,
               {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF},
               kFeature,
               kEndCollection}),
         0},
        {"just short of what a transfer can carry",
         join({kVendorCollection, kByteFields, {0x96, 0xFE, 0xFF}, kFeature, kEndCollection}),
         0xFFFF},
        {"many items adding up past a transfer",
         join({kVendorCollection,
               kByteFields,
               {0x96, 0x00, 0x80},
               kFeature,
               kFeature,
               kEndCollection}),
         0},
        {"short item cut off in its data", join({kTwentyFourByteFeature, {0x26, 0xFF}}), 0},
        {"long item cut off in its header", join({kTwentyFourByteFeature, {0xFE, 0x04}}), 0},
        {"long item cut off in its data",
         join({kTwentyFourByteFeature, {0xFE, 0x04, 0x10, 0x01, 0x02}}), 0},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(featureReportByteLength(test.descriptor), test.expected) << test.name;
    }
}

// Every cut of a valid descriptor either ends on an item boundary, where it counts what came
// before, or inside an item, where it is malformed; each is read from a buffer of its exact size.
TEST(ReportDescriptor, EveryPrefixOfAValidDescriptor) {
    const std::size_t featureItemEnd = kTwentyFourByteFeature.size() - kEndCollection.size();
    for (std::size_t length = 0; length <= kTwentyFourByteFeature.size(); ++length) {
        const Bytes prefix(kTwentyFourByteFeature.begin(), kTwentyFourByteFeature.begin() + length);
        EXPECT_EQ(featureReportByteLength(prefix), length >= featureItemEnd ? 25 : 0)
            << "first " << length << " bytes";
    }
}

TEST(ReportDescriptor, RandomInputStaysInRange) {
    // The fixed seed repeats the same inputs on each run, so a failure can be reproduced. Bytes
    // are drawn as int and narrowed because the standard distribution is not defined for
    // byte-sized types.
    std::mt19937 random(20240611);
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
