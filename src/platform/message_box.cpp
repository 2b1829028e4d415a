/*
 * Shows notices and yes/no questions, each kind through its own replaceable slot. A public call
 * packs its arguments into a BoxRequest and gives it to the installed presenter, or to the real Qt
 * box while the slot is empty. The caller waits until the presenter or box returns.
 */
#include "platform/message_box.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>

namespace virlok {

namespace {

// Starts empty, which selects the real box; the reference lets the setter swap the stored function
// in place.
BoxPresenter& presenter() {
    static BoxPresenter installed;
    return installed;
}

QuestionPresenter& questionPresenter() {
    static QuestionPresenter installed;
    return installed;
}

// Qt puts the program's name in place of an empty title; a blank one shows as empty.
QString shownTitle(const QString& caption) {
    return caption.isEmpty() ? QStringLiteral(" ") : caption;
}

void showRealBox(const BoxRequest& request) {
    QMessageBox box(request.icon == BoxIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    shownTitle(request.caption), request.text, QMessageBox::Ok);
    // Not modal: the program's timers and device events must go on behind the box.
    box.setWindowModality(Qt::NonModal);
    QEventLoop loop;
    // The signal comes for OK, Escape and the window's close button alike, so the loop ends
    // however the box is dismissed.
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box.show();
    loop.exec();
}

bool askRealQuestion(const BoxRequest& request) {
    QMessageBox box(QMessageBox::Warning, shownTitle(request.caption), request.text,
                    QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    box.setDefaultButton(QMessageBox::No);
    // Escape and closing the window also count as No, so only choosing Yes returns true.
    box.setEscapeButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace

void showMessageBox(const QString& text, const QString& caption, BoxIcon icon) {
    const BoxRequest request{text, caption, icon};
    if (presenter()) {
        presenter()(request);
    } else {
        showRealBox(request);
    }
}

BoxPresenter setMessageBoxPresenter(BoxPresenter replacement) {
    return std::exchange(presenter(), std::move(replacement));
}

bool askYesNo(const QString& text, const QString& caption) {
    const BoxRequest request{text, caption, BoxIcon::None};
    return questionPresenter() ? questionPresenter()(request) : askRealQuestion(request);
}

QuestionPresenter setQuestionPresenter(QuestionPresenter replacement) {
    return std::exchange(questionPresenter(), std::move(replacement));
}

}  // namespace virlok
