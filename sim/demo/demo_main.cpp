// virlok-updater-demo: the program's own window and code on a simulated HID bus, with a simulated
// Вирлок-18 plugged in at start and the device bench beside the window.

#include "app/application.h"
#include "sim/demo/demo_placement.h"
#include "sim/demo/device_bench.h"
#include "sim/hid_backend_sim.h"
#include "ui/tmform.h"

int main(int argc, char** argv) {
    // Outlives the window and its controller, which hold a backend of it.
    virlok::SimHidBus bus;
    return virlok::runApplication(
        argc, argv, [&bus] { return bus.makeBackend(); },
        [&bus](virlok::TMForm& window) {
            // Owned by the window, so it goes with it and before the application object.
            auto* bench = new virlok::DeviceBench(bus, &window);
            virlok::arrangeDemoWindows(window, *bench);
            bench->show();
        });
}
