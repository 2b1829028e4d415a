#pragma once

#include <QString>
#include <optional>

namespace virlok {

// Why no window can be shown, when the environment names no display for a platform plugin that
// needs one (xcb, wayland, or Qt's choice between them); nothing when one is named or the
// platform draws without a display (offscreen, vnc, linuxfb, eglfs, …).
std::optional<QString> missingDisplay();

}  // namespace virlok
