// virlok-updater-demo: the program's own window and code on a simulated HID bus, with a simulated
// Вирлок-18 plugged in at start and the device bench beside the window; with a command, the
// program's command line on a few simulated devices.

#include "app/application.h"
#include "cli/options.h"
#include "platform/arguments.h"
#include "sim/demo/demo_command_line.h"
#include "sim/demo/demo_placement.h"
#include "sim/demo/device_bench.h"
#include "sim/hid_backend_sim.h"
#include "ui/tmform.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = virlok::programArguments(argc, argv);
    if (virlok::cli::isCommandLine(arguments)) {
        return virlok::runDemoCommandLine(arguments);
    }
    // Outlives the window and its controller, which hold a backend of it.
    virlok::SimHidBus bus;
    return virlok::runApplication(
        argc, argv, [&bus] { return bus.makeBackend(); },
        // The simulated devices' records never mix with the real ones.
        virlok::UpdateHistory::forDemo(),
        [&bus](virlok::TMForm& window) {
            // Owned by the window, so it goes with it and before the application object.
            auto* bench = new virlok::DeviceBench(bus, &window);
            virlok::arrangeDemoWindows(window, *bench);
            bench->show();
        },
        {}, virlok::centralTargetForDemo);
}
