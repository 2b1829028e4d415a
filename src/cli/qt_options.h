#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace virlok::cli {

// How a Qt option takes its value.
enum class QtValue {
    None,
    Next,         // -platform offscreen
    Inline,       // -fontengine=freetype
    NextOrInline  // -style fusion, -style=fusion
};

struct QtOption {
    std::string_view name;
    QtValue value;
};

// The options QGuiApplication, QApplication and the X11 platform take from the command line
// (Qt 6.4), spelt with one dash.
std::span<const QtOption> qtOptions();

// The Qt option an argument is, with one dash or two as Qt takes either; `inlineValue` tells
// whether the argument carries its value after '='. nullopt when Qt would not take it.
struct QtOptionUse {
    const QtOption* option;
    bool inlineValue;
};
std::optional<QtOptionUse> qtOptionOf(std::string_view argument);

}  // namespace virlok::cli
