// The station (`update --watch`) on the real HID stack: four USB gadgets plugged in one after
// another, one of them disconnected mid-update and connected again, one already at the signed
// image's version.

#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "kernel/usb_fixture.h"
#include "support/line_queue.h"
#include "support/outcome_print.h"
#include "support/quiet_command_line.h"
#include "support/signing_key.h"

namespace virlok::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// An update over USB under emulation takes a minute or two; only a hang reaches this.
constexpr auto EndLimit = std::chrono::seconds(600);

std::size_t erasesOf(const VirlokDevice& model) {
    const auto commands = model.commands();
    return static_cast<std::size_t>(
        std::count(commands.begin(), commands.end(), Cmd::EraseProgram));
}

using UsbStation = UsbFixture;

// Each plug-in gets one whole update: the gadget disconnected mid-update is stopped, and
// updated again whole as a new plug-in once it is back; the one already up to date is passed
// over; no device is taken twice while it stays.
TEST_F(UsbStation, EachPlugInGetsOneWholeUpdate) {
    SigningKey key;
    const std::string image = testImagePath();
    key.sign(image);  // version I1.09
    std::vector<std::shared_ptr<VirlokDevice>> models{model};
    const std::vector<Gadget> gadgets = threeMoreGadgets();
    for (const Gadget& gadget : gadgets) {
        models.push_back(gadget.model);
    }
    models[3]->setVersion("I1.09");
    models[3]->setParamByte(FirmwareMarkerAddress, MarkerValid);
    model->clearLog();

    QuietCommandLine commandLine([] { return makeSystemHidBackend(); });
    commandLine.trust = key.trustedAlone();
    LineQueue lines;
    std::ostream output(&lines);
    commandLine.output = &output;
    std::atomic<bool> stop{false};
    commandLine.stopRequested = [&stop] { return stop.load(); };
    ExitCode code = ExitCode::Success;
    const auto start = Clock::now();
    std::jthread station([&] {
        code = commandLine.run({"update", "--watch", "--yes", "--json", "--image", image});
    });
    const auto told = [&](const char* outcome) {
        const std::string line =
            lines.next(std::chrono::duration_cast<std::chrono::seconds>(EndLimit));
        std::printf("%.0f s: %s\n", std::chrono::duration<double>(Clock::now() - start).count(),
                    line.c_str());
        return line.find(std::string("\"outcome\":\"") + outcome + "\"") != std::string::npos;
    };

    EXPECT_TRUE(told("succeeded"));
    // Two transfers a block: about half-way, and back two seconds later.
    gadgets[0].device->disconnectAt(7168, std::chrono::milliseconds(2000));
    gadgets[0].device->plug();
    const std::string cut = lines.next(std::chrono::duration_cast<std::chrono::seconds>(EndLimit));
    std::printf("cut: %s\n", cut.c_str());
    EXPECT_EQ(cut.find("\"outcome\":\"succeeded\""), std::string::npos);
    EXPECT_TRUE(told("succeeded"));
    gadgets[1].device->plug();
    EXPECT_TRUE(told("succeeded"));
    gadgets[2].device->plug();
    EXPECT_TRUE(told("up-to-date"));
    // Nothing more while they stay plugged in.
    EXPECT_EQ(lines.next(std::chrono::seconds(5)), "");
    stop = true;
    station.join();
    std::printf("%s", commandLine.err().c_str());

    EXPECT_NE(code, ExitCode::Success);
    EXPECT_NE(code, ExitCode::Interrupted);
    const std::size_t erases[] = {1, 2, 1, 0};
    for (std::size_t index = 0; index < models.size(); ++index) {
        EXPECT_EQ(erasesOf(*models[index]), erases[index]) << index;
        EXPECT_EQ(models[index]->paramByte(FirmwareMarkerAddress), MarkerValid) << index;
    }
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_TRUE(holdsTheImage(*models[index])) << index;
    }
    EXPECT_TRUE(blockRequests(*models[3]).empty());
}

}  // namespace
}  // namespace virlok::test
