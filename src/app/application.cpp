#include "app/application.h"

#include <QApplication>
#include <QScreen>
#include <cstdio>

#include "app/display_check.h"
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

int RunApplication(int& argc, char** argv, const BackendFactory& makeBackend,
                   const AlongsideWindow& alongside) {
    const std::unique_ptr<InstanceGuard> guard = makeInstanceGuard();
    guard->IsSecondInstance();
    // Qt aborts with a core dump when it finds no display; say so plainly instead.
    if (const std::optional<QString> problem = MissingDisplay()) {
        std::fprintf(stderr, "virlok-updater: %s\n", problem->toUtf8().constData());
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("virlok-updater"));
    return RunGuarded(*guard, makeBackend, alongside);
}

int RunGuarded(InstanceGuard& guard, const BackendFactory& makeBackend,
               const AlongsideWindow& alongside) {
    if (guard.IsSecondInstance()) {
        ShowMessageBox(QStringLiteral("Вы пытаетесь запустить программу повторно"),
                       guard.InstanceName(), BoxIcon::Error);
        return 0;
    }
    LoadWindowFonts();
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
