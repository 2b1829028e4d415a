/*
 * Guesses which known word a mistyped one was meant to be. nearestOption() first tries a lone
 * letter as the start of a long option and otherwise falls back on nearestWord(), which compares
 * by edit distance with leading dashes removed. Results are views of the caller's words, dashes
 * included, and live as long as the characters behind them.
 */
#include "cli/nearest_word.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <vector>

namespace virlok::cli {

namespace {

// d[i][j] is the number of edits that turn the first i characters of one word into the first j of
// the other; row and column 0 are pure deletions and insertions.
std::size_t editDistance(std::string_view from, std::string_view to) {
    std::vector<std::vector<std::size_t>> d(from.size() + 1,
                                            std::vector<std::size_t>(to.size() + 1));
    for (std::size_t i = 0; i <= from.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= to.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= from.size(); ++i) {
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t change = from[i - 1] == to[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two swapped neighbours cost one edit instead of two changes: lsit is 1 away from
            // list.
            if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[from.size()][to.size()];
}

std::string_view withoutDashes(std::string_view word) {
    // A word of nothing but dashes gives npos, which substr() would answer with an exception;
    // capped at the size, it yields an empty view.
    return word.substr(std::min(word.find_first_not_of('-'), word.size()));
}

}  // namespace

std::optional<std::string_view> nearestWord(std::string_view word,
                                            std::span<const std::string_view> known) {
    constexpr std::size_t NearEnough = 2;
    const std::string_view bare = withoutDashes(word);
    std::optional<std::string_view> nearest;
    std::size_t best = NearEnough + 1;
    for (const std::string_view candidate : known) {
        const std::string_view bareCandidate = withoutDashes(candidate);
        const std::size_t distance = editDistance(bare, bareCandidate);
        // Of equally near words the first one in the list stays. The second test drops guesses
        // that share nothing: y is 1 edit from x, but has only one letter.
        if (distance < best && distance < bareCandidate.size()) {
            best = distance;
            nearest = candidate;
        }
    }
    return nearest;
}

std::optional<std::string_view> nearestOption(std::string_view argument,
                                              std::span<const std::string_view> known) {
    const bool singleLetter = argument.size() == 2 && argument[0] == '-' &&
                              std::isalpha(static_cast<unsigned char>(argument[1])) != 0;
    if (singleLetter) {
        const char letter =
            static_cast<char>(std::tolower(static_cast<unsigned char>(argument[1])));
        std::vector<std::string_view> starting;
        std::copy_if(known.begin(), known.end(), std::back_inserter(starting),
                     [letter](std::string_view name) {
                         return name.size() > 2 && name.starts_with("--") && name[2] == letter;
                     });
        // Two options with the same first letter make the guess ambiguous, and the edit distance
        // decides below.
        if (starting.size() == 1) {
            return starting.front();
        }
    }
    return nearestWord(argument, known);
}

}  // namespace virlok::cli
