// The real message box, as the user sees it.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include "platform/message_box.h"

namespace virlok {
namespace {

// Qt shows the program's name in place of an empty window title (on X11 among others); a box
// with an empty caption must show an empty title all the same.
TEST(MessageBoxTest, EmptyCaptionShowsABlankTitleNotTheProgramsName) {
    QApplication::setApplicationName(QStringLiteral("virlok-updater"));
    const BoxPresenter previous = setMessageBoxPresenter({});
    QString windowTitle;
    QString platformTitle;
    QString text;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box != nullptr && box->isVisible()) {
                windowTitle = box->windowTitle();
                platformTitle = box->windowHandle()->title();
                text = box->text();
                box->accept();
            }
        }
    });
    closer.start(10);

    showMessageBox(QStringLiteral("Ошибка записи"), {});
    setMessageBoxPresenter(previous);

    EXPECT_EQ(text, QStringLiteral("Ошибка записи"));
    EXPECT_FALSE(platformTitle.isEmpty()) << "an empty title gets the program's name";
    EXPECT_TRUE(platformTitle.trimmed().isEmpty()) << platformTitle.toStdString();
    EXPECT_TRUE(windowTitle.trimmed().isEmpty()) << windowTitle.toStdString();
}

}  // namespace
}  // namespace virlok
