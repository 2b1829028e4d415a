#include "app/application.h"

#include <QApplication>
#include <QScreen>

#include "platform/message_box.h"
#include "ui/fonts.h"
#include "ui/tmform.h"

namespace virlok {

namespace {

void centreOnScreen(QWidget& window) {
    if (const QScreen* screen = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

}  // namespace

int runApplication(int& argc, char** argv, const BackendFactory& makeBackend,
                   const AlongsideWindow& alongside) {
    const std::unique_ptr<InstanceGuard> guard = makeInstanceGuard();
    guard->isSecondInstance();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("virlok-updater"));
    return runGuarded(*guard, makeBackend, alongside);
}

int runGuarded(InstanceGuard& guard, const BackendFactory& makeBackend,
               const AlongsideWindow& alongside) {
    if (guard.isSecondInstance()) {
        showMessageBox(QStringLiteral("Вы пытаетесь запустить программу повторно"),
                       guard.InstanceName(), BoxIcon::Error);
        return 0;
    }
    loadWindowFonts();
    TMForm form(makeBackend());
    QObject::connect(&form, &TMForm::closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    centreOnScreen(form);
    form.show();
    if (alongside) {
        alongside(form);
    }
    QApplication::exec();
    return 0;
}

}  // namespace virlok
