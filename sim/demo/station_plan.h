#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "sim/demo/demo_virlok.h"
#include "sim/hid_backend_sim.h"

namespace virlok {

// The demo station's arrivals, on the bus beside the three devices plugged in at the start:
// after two seconds a fourth Вирлок-18 arrives; at its 300th block, mid-update, it is pulled
// out, and a second later it is plugged back in, a new plug-in that gets a whole update of its
// own. Once that update has marked its firmware valid the plan is done, and the demo stops
// the station as Ctrl-C would.
class StationPlan {
public:
    explicit StationPlan(SimHidBus& bus);
    ~StationPlan();
    StationPlan(const StationPlan&) = delete;
    StationPlan& operator=(const StationPlan&) = delete;

    bool done() const { return done_.load(); }

private:
    void run(const std::stop_token& stop);

    SimHidBus& bus_;
    std::shared_ptr<DemoVirlok> arriving_;
    std::atomic<bool> done_{false};
    // Last: stopped and joined before what it uses goes.
    std::jthread thread_;
};

}  // namespace virlok
