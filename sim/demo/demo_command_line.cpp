#include "sim/demo/demo_command_line.h"

#include <chrono>
#include <memory>

#include "cli/options.h"
#include "cli/system_entry.h"
#include "platform/error.h"
#include "protocol/commands.h"
#include "sim/demo/station_plan.h"
#include "sim/hid_backend_sim.h"
#include "sim/virlok_device.h"

namespace virlok {

namespace {

// Long enough for the progress to be seen, short enough for an update of a few seconds.
constexpr std::chrono::microseconds DemoTransferTime{100};

struct DemoDevice {
    std::uint8_t serialSeed;
    std::uint8_t marker;
};

// Three devices: two with valid firmware, one whose last update was cut short and that now
// waits for a complete one (marker 0x88).
constexpr DemoDevice DemoDevices[] = {
    {0x11, MarkerValid},
    {0x25, MarkerValid},
    {0x39, MarkerErased},
};

std::shared_ptr<VirlokDevice> makeDevice(const DemoDevice& shape) {
    auto device = std::make_shared<VirlokDevice>();
    VirlokDevice::Serial serial{};
    for (std::size_t index = 0; index < serial.size(); ++index) {
        serial[index] = static_cast<std::uint8_t>(shape.serialSeed + index);
    }
    device->setSerial(serial);
    device->setParamByte(FirmwareMarkerAddress, shape.marker);
    device->setLatency(DemoTransferTime);
    return device;
}

// Arguments the command line refuses are no station: it says why.
bool isStation(const std::vector<std::string>& arguments) {
    try {
        const cli::Options options = cli::parseOptions(arguments);
        return options.command == cli::Command::Update && options.watch;
    } catch (const VirlokError&) {
        return false;
    }
}

}  // namespace

int runDemoCommandLine(const std::vector<std::string>& arguments) {
    // Outlives every backend the command line makes of it.
    SimHidBus bus;
    for (const DemoDevice& shape : DemoDevices) {
        bus.plug(makeDevice(shape));
    }
    // A station gets arrivals and a pull on a schedule, and ends once they are through.
    std::unique_ptr<StationPlan> plan;
    if (isStation(arguments)) {
        plan = std::make_unique<StationPlan>(bus);
    }
    // The simulated devices' records never mix with the real ones, nor reach the network's
    // store: the demo forwards only to the one its own settings name.
    return cli::runProcessCommandLine(
        arguments, "virlok-updater-demo", [&bus] { return bus.makeBackend(); },
        UpdateHistory::forDemo(), centralTargetForDemo, [&plan] { return plan && plan->done(); });
}

}  // namespace virlok
