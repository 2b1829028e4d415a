#include "platform/message_box.h"

#include <QEventLoop>
#include <QMessageBox>

namespace virlok {

namespace {

BoxPresenter& presenter() {
    static BoxPresenter installed;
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
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box.show();
    loop.exec();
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

}  // namespace virlok
