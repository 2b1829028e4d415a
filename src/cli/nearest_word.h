#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace virlok::cli {

// The word among `known` that a mistyped `word` most likely meant, when one is near enough to
// be a guess: at most two edits away (an insertion, a deletion, a change or a swap of two
// neighbours each), and fewer edits than the word has letters. Leading dashes do not count,
// since Qt takes `-platform` and `--platform` alike.
std::optional<std::string_view> nearestWord(std::string_view word,
                                            std::span<const std::string_view> known);

// The same for an option, where a single letter (`-v`) most likely means the one long option
// that begins with it (`--version`) rather than another letter's short option.
std::optional<std::string_view> nearestOption(std::string_view argument,
                                              std::span<const std::string_view> known);

}  // namespace virlok::cli
