#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace virlok {

// A count with its Russian noun in the form the number asks for: `one` after 1, 21, 101…,
// `few` after 2–4, 22–24…, `many` after 0, 5–20, 25–30… ("1 байт", "3 байта", "5 байт").
inline std::string countOf(std::uint64_t count, std::string_view one, std::string_view few,
                           std::string_view many) {
    const std::uint64_t lastTwo = count % 100;
    const std::uint64_t last = count % 10;
    std::string_view noun = many;
    if (lastTwo < 11 || lastTwo > 14) {
        if (last == 1) {
            noun = one;
        } else if (last >= 2 && last <= 4) {
            noun = few;
        }
    }
    return std::to_string(count) + ' ' + std::string(noun);
}

inline std::string bytesCount(std::uint64_t count) {
    return countOf(count, "байт", "байта", "байт");
}

}  // namespace virlok
