#pragma once

#include <QString>
#include <functional>

namespace virlok {

enum class BoxIcon { None, Error };

// A message box with an OK button and no owner window. It runs a local event loop until the
// user closes it: the main window stays usable, and timers and device events go on meanwhile.
void showMessageBox(const QString& text, const QString& caption, BoxIcon icon = BoxIcon::None);

// Tests see each box through a presenter of their own, which decides how long it stays open.
struct BoxRequest {
    QString text;
    QString caption;
    BoxIcon icon;
};
using BoxPresenter = std::function<void(const BoxRequest&)>;
// Installs a presenter; an empty one brings back the real box. Returns the previous one.
BoxPresenter setMessageBoxPresenter(BoxPresenter presenter);

}  // namespace virlok
