#pragma once

#include <QString>
#include <functional>

namespace virlok {

enum class BoxIcon { None, Error };

// A message box with an OK button and no owner window. It runs a local event loop until the
// user closes it: the main window stays usable, and timers and device events go on meanwhile.
void showMessageBox(const QString& text, const QString& caption, BoxIcon icon = BoxIcon::None);

// A question with "Да" and "Нет", "Нет" the default, so that Enter pressed in haste takes
// the safe way. Modal: nothing else in the program can be clicked until it is answered, while
// timers and device events go on. True for "Да".
bool askYesNo(const QString& text, const QString& caption);

// Tests see each box through a presenter of their own, which decides how long it stays open.
struct BoxRequest {
    QString text;
    QString caption;
    BoxIcon icon;
};
using BoxPresenter = std::function<void(const BoxRequest&)>;
// Installs a presenter; an empty one brings back the real box. Returns the previous one.
BoxPresenter setMessageBoxPresenter(BoxPresenter presenter);
// The same for questions: the presenter gives the answer.
using QuestionPresenter = std::function<bool(const BoxRequest&)>;
QuestionPresenter setQuestionPresenter(QuestionPresenter presenter);

}  // namespace virlok
