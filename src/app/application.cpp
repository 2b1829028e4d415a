#include "app/application.h"

#include <QApplication>
#include <QScreen>

#include "platform/instance_guard.h"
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

int RunApplication(int& argc, char** argv,
                   const std::function<std::unique_ptr<HidBackend>()>& makeBackend,
                   const std::function<void(TMForm&)>& alongside) {
    // Declared first, so that it is given back only after the window and the controller are gone.
    const std::unique_ptr<InstanceGuard> guard = makeInstanceGuard();
    const bool refused = guard->IsSecondInstance();

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("virlok-updater"));
    if (refused) {
        ShowMessageBox(QStringLiteral("Вы пытаетесь запустить программу повторно"),
                       guard->InstanceName(), BoxIcon::Error);
        return 0;
    }

    LoadWindowFonts();
    TMForm form(makeBackend());
    QObject::connect(&form, &TMForm::closed, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    centreOnScreen(form);
    form.show();
    if (alongside) {
        alongside(form);
    }
    QApplication::exec();
    return 0;
}

}  // namespace virlok
