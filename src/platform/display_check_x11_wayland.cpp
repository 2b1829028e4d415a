#include "platform/display_check.h"

#include <cstdlib>
#include <string_view>

namespace virlok {

namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

std::optional<QString> missingDisplay() {
    const char* platformValue = std::getenv("QT_QPA_PLATFORM");
    const std::string_view platform = platformValue != nullptr ? platformValue : "";
    // "xcb", "wayland" and fallbacks such as "wayland;xcb" need a display server; any other
    // named platform brings its own way of drawing.
    const bool needsDisplay =
        platform.empty() || platform.starts_with("xcb") || platform.starts_with("wayland");
    if (!needsDisplay || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY")) {
        return std::nullopt;
    }
    return QStringLiteral("нет дисплея для окна (не заданы DISPLAY и WAYLAND_DISPLAY)");
}

}  // namespace virlok
