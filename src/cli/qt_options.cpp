#include "cli/qt_options.h"

#include <array>

namespace virlok::cli {

namespace {

// -geometry, -title and -icon are the X11 platform's names of the -qwindow* options; -sync,
// -nograb, -dograb, -name, -display and -visual are the X11 platform's own; -fontengine and
// -dialogs are Windows' and mean nothing here, but Qt takes them without a word.
constexpr std::array<QtOption, 25> QtOptions{{
    {"-platform", QtValue::Next},
    {"-platformpluginpath", QtValue::Next},
    {"-platformtheme", QtValue::Next},
    {"-plugin", QtValue::Next},
    {"-qwindowgeometry", QtValue::Next},
    {"-qwindowicon", QtValue::Next},
    {"-qwindowtitle", QtValue::Next},
    {"-geometry", QtValue::Next},
    {"-title", QtValue::Next},
    {"-icon", QtValue::Next},
    {"-session", QtValue::Next},
    {"-display", QtValue::Next},
    {"-name", QtValue::Next},
    {"-visual", QtValue::Next},
    {"-style", QtValue::NextOrInline},
    {"-stylesheet", QtValue::NextOrInline},
    {"-qmljsdebugger", QtValue::NextOrInline},
    {"-fontengine", QtValue::Inline},
    {"-dialogs", QtValue::Inline},
    {"-reverse", QtValue::None},
    {"-widgetcount", QtValue::None},
    {"-testability", QtValue::None},
    {"-sync", QtValue::None},
    {"-nograb", QtValue::None},
    {"-dograb", QtValue::None},
}};

}  // namespace

std::span<const QtOption> qtOptions() {
    return QtOptions;
}

std::optional<QtOptionUse> qtOptionOf(std::string_view argument) {
    if (argument.starts_with("--")) {
        argument.remove_prefix(1);
    }
    const std::size_t equals = argument.find('=');
    const bool inlineValue = equals != std::string_view::npos;
    const std::string_view name = argument.substr(0, equals);
    for (const QtOption& option : QtOptions) {
        if (option.name != name) {
            continue;
        }
        if (option.value != QtValue::NextOrInline &&
            inlineValue != (option.value == QtValue::Inline)) {
            return std::nullopt;
        }
        return QtOptionUse{&option, inlineValue};
    }
    return std::nullopt;
}

}  // namespace virlok::cli
