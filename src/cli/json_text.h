#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace virlok::cli {

// A JSON string of UTF-8 text: quotes, backslashes and control characters escaped, an
// ill-formed sequence as U+FFFD, every other character as it is.
std::string jsonString(std::string_view utf8);
std::string jsonString(const QString& text);

template <typename T, typename Show>
std::string jsonOr(const std::optional<T>& value, Show show) {
    return value ? show(*value) : "null";
}

inline std::string jsonOrNull(const std::optional<std::string>& text) {
    return text ? jsonString(*text) : "null";
}

}  // namespace virlok::cli
