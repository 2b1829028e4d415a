#include "sim/demo/station_plan.h"

#include <chrono>

#include "protocol/commands.h"

namespace virlok {

namespace {

using namespace std::chrono_literals;

constexpr auto ArrivalAfter = 2s;
constexpr auto OutFor = 1s;
constexpr int PulledAtBlock = 300;
// The demo's transfers are as quick as the other devices'.
constexpr std::chrono::microseconds TransferTime{100};

// Waits `time`, or less when the demo ends first; false then.
bool waited(const std::stop_token& stop, std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (!stop.stop_requested()) {
        if (std::chrono::steady_clock::now() >= until) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

}  // namespace

StationPlan::StationPlan(SimHidBus& bus)
    : bus_(bus),
      arriving_(std::make_shared<DemoVirlok>()),
      thread_([this](const std::stop_token& stop) { run(stop); }) {}

StationPlan::~StationPlan() {
    thread_.request_stop();
}

void StationPlan::run(const std::stop_token& stop) {
    VirlokDevice& device = arriving_->device();
    device.setSerial({0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58});
    device.setVersion("I1.08");
    device.setParamByte(FirmwareMarkerAddress, MarkerValid);
    device.setLatency(TransferTime);
    if (!waited(stop, ArrivalAfter)) {
        return;
    }
    arriving_->interruptAtBlock(Interruption::Unplug, PulledAtBlock);
    int slot = bus_.plug(arriving_);
    while (bus_.isPlugged(slot)) {
        if (!waited(stop, 20ms)) {
            return;
        }
    }
    if (!waited(stop, OutFor)) {
        return;
    }
    slot = bus_.plug(arriving_);
    // Left at 0x88 by the pull, valid again once its new update has written every block.
    while (device.paramByte(FirmwareMarkerAddress) != MarkerValid) {
        if (!waited(stop, 20ms)) {
            return;
        }
    }
    done_.store(true);
}

}  // namespace virlok
