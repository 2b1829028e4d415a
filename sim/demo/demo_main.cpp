// virlok-updater-demo: the program's own window and code on a simulated HID bus, with a simulated
// Вирлок-18 plugged in at start and the device bench beside the window.

#include <QPoint>
#include <QRect>
#include <QScreen>
#include <algorithm>

#include "app/application.h"
#include "sim/demo/device_bench.h"
#include "sim/hid_backend_sim.h"
#include "ui/tmform.h"

namespace {

constexpr int Gap = 12;

// To the right of the window, or to its left when the screen has no room there; the window
// stays where the program put it.
void placeBeside(QWidget& bench, const QWidget& window) {
    const QRect frame = window.frameGeometry();
    QPoint place = frame.topRight() + QPoint(Gap, 0);
    if (const QScreen* screen = window.screen()) {
        const QRect available = screen->availableGeometry();
        if (place.x() + bench.sizeHint().width() > available.right()) {
            place.setX(std::max(available.left(), frame.left() - Gap - bench.sizeHint().width()));
        }
    }
    bench.move(place);
}

}  // namespace

int main(int argc, char** argv) {
    // Outlives the window and its controller, which hold a backend of it.
    virlok::SimHidBus bus;
    return virlok::runApplication(
        argc, argv, [&bus] { return bus.makeBackend(); },
        [&bus](virlok::TMForm& window) {
            // Owned by the window, so it goes with it and before the application object.
            auto* bench = new virlok::DeviceBench(bus, &window);
            placeBeside(*bench, window);
            bench->show();
        });
}
