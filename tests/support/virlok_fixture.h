#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "protocol/report.h"
#include "sim/virlok_device.h"
#include "support/form_fixture.h"
#include "support/update_points.h"

namespace virlok::test {

// A window with a simulated Вирлок-18 attached at start. The poll timer is off, so that a test
// drives ticks itself; whole-flow tests switch it on.
class VirlokFixture : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        device = std::make_shared<VirlokDevice>();
        slot = bus.plug(device);
        openForm();
        switchPoll(false);
        device->clearLog();
    }

    // Requests of one command that reached the device since the log was last cleared.
    std::vector<Report> requestsOf(std::uint8_t command) const {
        std::vector<Report> found;
        for (const Report& request : device->requests()) {
            if (request[CommandByte] == command) {
                found.push_back(request);
            }
        }
        return found;
    }

    // Runs `action` inside the update the next click starts, on the session's thread, once
    // `bursts` bursts are written and before the pause after them: as if it came between two
    // bursts. Counts on the update's exchanges going through at the first try.
    void betweenBursts(int bursts, std::function<void()> action) {
        device->afterTransfers(transfersThroughBurst(bursts), std::move(action));
    }

    std::shared_ptr<VirlokDevice> device;
    int slot = 0;
};

}  // namespace virlok::test
