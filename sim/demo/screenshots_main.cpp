// virlok-demo-screenshots OUTPUT_DIR: takes the demo's window through its states - no device,
// device attached, update half-way, update done, update stopped by a wrong block sum - and saves
// a picture of each, of the stopping box, of the device bench and of the whole screen with both.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <iostream>

#include "protocol/image_block.h"
#include "sim/demo/bench_faults.h"
#include "sim/demo/demo_placement.h"
#include "sim/demo/device_bench.h"
#include "sim/hid_backend_sim.h"
#include "ui/tmform.h"

namespace virlok {
namespace {

constexpr int StateLimitMs = 60'000;
// Long enough for a box that was just shown to be laid out and painted.
constexpr int BoxSettleMs = 300;

bool waitFor(const char* state, const std::function<bool()>& reached) {
    QElapsedTimer clock;
    clock.start();
    while (!reached()) {
        if (clock.elapsed() > StateLimitMs) {
            std::cerr << "virlok-demo-screenshots: never reached: " << state << '\n';
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

bool save(const QPixmap& picture, const QDir& directory, const char* name) {
    const QString path = directory.filePath(QString::fromLatin1(name) + ".png");
    if (!picture.save(path, "PNG")) {
        std::cerr << "virlok-demo-screenshots: cannot write " << path.toStdString() << '\n';
        return false;
    }
    std::cout << path.toStdString() << '\n';
    return true;
}

bool save(QWidget& widget, const QDir& directory, const char* name) {
    return save(widget.grab(), directory, name);
}

// The whole screen, to show how the demo arranges its two windows on it.
bool saveScreen(const QDir& directory, const char* name) {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr && save(screen->grabWindow(0), directory, name);
}

// The real box, as the program shows it: pictured and closed from a timer, since the program
// waits in the box's own event loop until it is closed.
class BoxCloser {
public:
    BoxCloser(const QDir& directory, const char* name) {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this, directory, name] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box == nullptr || !box->isVisible()) {
                    continue;
                }
                timer_.stop();
                QTimer::singleShot(BoxSettleMs, box, [this, box, directory, name] {
                    saved_ = save(*box, directory, name);
                    box->button(QMessageBox::Ok)->click();
                });
                return;
            }
        });
        timer_.start();
    }
    bool saved() const { return saved_; }

private:
    QTimer timer_;
    bool saved_ = false;
};

bool lastLineIs(const TMForm& window, const QString& line) {
    const QStringList lines = window.LB->lines();
    return !lines.isEmpty() && lines.last() == line;
}

// Short of the end, too: a second update starts with the first one's full bar.
bool halfWritten(const TMForm& window) {
    return window.Pr1->maximum() == ImageSize && window.Pr1->value() >= ImageSize / 2 &&
           window.Pr1->value() < ImageSize;
}

void selectFault(DeviceBench& bench, BenchFault fault) {
    const auto kinds = benchFaultKinds();
    for (std::size_t index = 0; index < kinds.size(); ++index) {
        if (kinds[index].fault == fault) {
            bench.fault->setCurrentIndex(static_cast<int>(index));
        }
    }
}

bool takePictures(const QDir& out) {
    SimHidBus bus;
    DeviceBench bench(bus);
    TMForm window(bus.makeBackend());
    window.announceFirmware();
    window.show();
    arrangeDemoWindows(window, bench);
    bench.show();

    bench.virlokPlug->click();
    if (!waitFor("no device", [&] { return window.Label1->text().startsWith("Подключите"); }) ||
        !save(window, out, "window-no-device")) {
        return false;
    }

    bench.virlokPlug->click();
    const auto attached = [&] {
        return !window.E1->text().isEmpty() && !window.L3->text().isEmpty() &&
               window.Label1->text().startsWith("Текущая версия прошивки");
    };
    if (!waitFor("device attached", attached) || !save(window, out, "window-connected")) {
        return false;
    }

    window.B1->click();
    if (!waitFor("update half-way", [&] { return halfWritten(window); }) ||
        !save(window, out, "window-updating")) {
        return false;
    }

    const auto done = [&] {
        return lastLineIs(window, "Прошивка успешно") &&
               window.Label1->text().startsWith("Текущая версия прошивки") &&
               bench.program->text() == "совпадает с образом";
    };
    if (!waitFor("update done", done) || !save(window, out, "window-updated") ||
        !save(bench, out, "device-bench") || !saveScreen(out, "demo-screen")) {
        return false;
    }

    window.B1->click();
    if (!waitFor("second update half-way", [&] { return halfWritten(window); })) {
        return false;
    }
    selectFault(bench, BenchFault::WrongSum);
    BoxCloser closer(out, "box-block-sum");
    bench.arm->click();
    const auto stopped = [&] {
        return window.LB->lines().contains("Прошивка прервана") &&
               window.Label1->text().startsWith("Перезагрузите прошивку");
    };
    return waitFor("update stopped", stopped) && closer.saved() &&
           save(window, out, "window-stopped");
}

}  // namespace
}  // namespace virlok

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: virlok-demo-screenshots OUTPUT_DIR\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists()) {
        std::cerr << "virlok-demo-screenshots: no such directory: " << argv[1] << '\n';
        return 2;
    }
    return virlok::takePictures(out) ? 0 : 1;
}
