#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace virlok {

// Every transfer with the device is a 25-byte feature report: report ID 0 and 24 report bytes.
inline constexpr std::size_t ReportSize = 25;
using Report = std::array<std::uint8_t, ReportSize>;

// Byte positions in the request and the answer.
inline constexpr std::size_t ReportId = 0;
inline constexpr std::size_t Arg1 = 1;
inline constexpr std::size_t Arg2 = 2;
inline constexpr std::size_t Arg3 = 3;
inline constexpr std::size_t Arg4 = 4;
inline constexpr std::size_t DataStart = 5;
inline constexpr std::size_t DataSize = 16;
inline constexpr std::size_t BlockMark = 21;
inline constexpr std::size_t CommandByte = 24;
inline constexpr std::size_t StatusByte = 24;

// Request byte of Data[k].
constexpr std::size_t Data(std::size_t k) {
    return DataStart + k;
}

}  // namespace virlok
