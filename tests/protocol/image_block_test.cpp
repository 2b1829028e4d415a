// Block requests and their sums, without a window.

#include <gtest/gtest.h>

#include <array>

#include "protocol/image_block.h"

namespace virlok {
namespace {

TEST(FillBlockRequest, PutsTheAddressHighByteFirstAndSumsBytesOneToTwenty) {
    Report request{};
    request[22] = 0x55;
    const std::array<std::uint8_t, 16> ones = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(fillBlockRequest(request, 0x4000, ones, true), 0x1049);
    EXPECT_EQ(request[Arg1], 0x00);
    EXPECT_EQ(request[Arg2], 0x40);
    EXPECT_EQ(request[Arg3], 0x00);
    EXPECT_EQ(request[Arg4], 0x19);
    EXPECT_EQ(request[BlockMark], 0x22);
    EXPECT_EQ(request[22], 0x55);

    EXPECT_EQ(fillBlockRequest(request, 0x1FFF0, ones, true),
              0x01 + 0xFF + 0xF0 + 0x19 + 16 * 0xFF);
}

TEST(FillBlockRequest, LeavesArg4AsItWasForAnotherModel) {
    Report request{};
    request[Arg4] = 0x07;
    const std::array<std::uint8_t, 16> zeros{};
    EXPECT_EQ(fillBlockRequest(request, 0x4010, zeros, false), 0x40 + 0x10 + 0x07);
    EXPECT_EQ(request[Arg4], 0x07);
}

TEST(AnsweredSum, ReadsByteOneLowAndByteTwoHigh) {
    Report answer{};
    answer[1] = 0x49;
    answer[2] = 0x10;
    EXPECT_EQ(answeredSum(answer), 0x1049);
    answer[1] = 0x10;
    answer[2] = 0x49;
    EXPECT_NE(answeredSum(answer), 0x1049);
}

}  // namespace
}  // namespace virlok
