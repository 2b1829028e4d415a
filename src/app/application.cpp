#include "app/application.h"

#include <QApplication>
#include <QScreen>
#include <QStringList>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "app/after_first_paint.h"
#include "engine/forwarding_worker.h"
#include "engine/session_thread.h"
#include "platform/console_release.h"
#include "platform/display_check.h"
#include "platform/error.h"
#include "platform/message_box.h"
#include "platform/process_end.h"
#include "ui/fonts.h"
#include "ui/tmform.h"

namespace virlok {

namespace {

// Well before the first poll, so that a window that is never painted finds its device for it.
constexpr int CompleteStartLimitMs = 200;

void centreOnScreen(QWidget& window) {
    if (const QScreen* screen = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

// The file named by `--image FILE` (or `--image=FILE`), if one is.
std::optional<std::string> imageOption(const QStringList& arguments) {
    static const QString option = QStringLiteral("--image");
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString& argument = arguments[index];
        if (argument == option) {
            if (index + 1 == arguments.size()) {
                throw VirlokError("После --image нужно имя файла образа прошивки");
            }
            return arguments[index + 1].toStdString();
        }
        if (argument.startsWith(option + '=')) {
            return argument.mid(option.size() + 1).toStdString();
        }
    }
    return std::nullopt;
}

// A device session left behind in a transfer the device never answers cannot be waited for,
// and nothing it uses may be torn down under it: the program ends here, as the kernel ends a
// program however it ends, the device left as an interrupted update leaves it.
void endIfSessionLeftBehind(int code) {
    if (SessionThread::anyAbandoned()) {
        endProcessNow(code);
    }
}

// The history's forwarder, where a central store is configured; what it says goes to the
// window's message list, on the window's thread. A refused setting is said there at once.
std::unique_ptr<ForwardingWorker> startForwarding(TMForm& form,
                                                  const std::shared_ptr<UpdateHistory>& history,
                                                  CentralSource central) {
    if (!history || central == nullptr) {
        return nullptr;
    }
    try {
        form.Central = central();
    } catch (const VirlokError& error) {
        form.forwardingNotice(error.what());
        return nullptr;
    }
    if (!form.Central) {
        return nullptr;
    }
    return std::make_unique<ForwardingWorker>(
        history, *form.Central, [&form](const std::string& text) {
            QMetaObject::invokeMethod(
                &form, [&form, text] { form.forwardingNotice(text); }, Qt::QueuedConnection);
        });
}

}  // namespace

int runApplication(int& argc, char** argv, const BackendFactory& makeBackend,
                   std::shared_ptr<UpdateHistory> history, const AlongsideWindow& alongside,
                   const ImageSources& images, CentralSource central) {
    releaseConsole();
    const std::unique_ptr<InstanceGuard> guard = makeInstanceGuard();
    guard->isSecondInstance();
    // Qt aborts with a core dump when it finds no display; say so plainly instead.
    if (const std::optional<QString> problem = missingDisplay()) {
        std::fprintf(stderr, "%s: %s\n", std::filesystem::path(argv[0]).filename().string().c_str(),
                     problem->toUtf8().constData());
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("virlok-updater"));
    try {
        const int code = runGuarded(*guard, makeBackend, alongside,
                                    firmwareFromArguments(QApplication::arguments(), images),
                                    std::move(history), central);
        endIfSessionLeftBehind(code);
        return code;
    } catch (const VirlokError& error) {
        // Through the C library's stream: <iostream> would have its eight streams and their
        // locale made at every start, 0.6 MiB for this one line.
        std::fprintf(stderr, "%s\n", errorReport(error).c_str());
        showMessageBox(QString::fromStdString(error.what()), {}, BoxIcon::Error);
        return 1;
    }
}

FirmwareChoice firmwareFromArguments(const QStringList& arguments, ImageSources sources) {
    sources.file = imageOption(arguments);
    return FirmwareChoice::resolve(sources);
}

int runGuarded(InstanceGuard& guard, const BackendFactory& makeBackend,
               const AlongsideWindow& alongside, FirmwareChoice firmware,
               std::shared_ptr<UpdateHistory> history, CentralSource central) {
    if (guard.isSecondInstance()) {
        showMessageBox(QStringLiteral("Вы пытаетесь запустить программу повторно"),
                       guard.InstanceName(), BoxIcon::Error);
        return 0;
    }
    loadWindowFonts();
    // The window's font is the program's, its message boxes' and history's too. Qt's own default
    // would cost a font engine of its own before the first paint: a line edit lays out its
    // empty text in the application's font before it takes the window's.
    QApplication::setFont(tahomaFont(11));
    TMForm form(makeBackend(), std::move(firmware), history);
    // Declared after the window, so that it is gone before the window it tells. Started after
    // the first paint: reading the settings loads libpq, with its TLS, Kerberos and LDAP
    // libraries.
    std::unique_ptr<ForwardingWorker> forwarding;
    form.holdStart();
    const AfterFirstPaint afterFirstPaint(form, CompleteStartLimitMs, [&] {
        form.completeStart();
        forwarding = startForwarding(form, history, central);
    });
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
