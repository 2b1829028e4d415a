// Runs inside the kernel lane's guest (bench/run kernel): a whole update over the USB path (a
// FunctionFS gadget on dummy_hcd, usbhid, hidraw) against a bare loop of the same block
// transfers, HIDIOCSFEATURE and HIDIOCGFEATURE, on the same node in the same run.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/median.h"
#include "bench/update_rounds.h"
#include "platform/error.h"
#include "platform/hid/hid_backend.h"
#include "platform/unique_fd.h"
#include "protocol/commands.h"
#include "protocol/image_block.h"
#include "sim/usb/usb_device.h"
#include "tests/support/image_file.h"
#include "tests/support/quiet_command_line.h"

namespace {

using namespace virlok;
using Clock = std::chrono::steady_clock;

constexpr int Rounds = 5;
constexpr double Target = 1.02;
const std::string ImagePath = "/tmp/virlok-bench-image.bin";

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The gadget's hidraw node, once the host has enumerated it.
std::string waitForNode() {
    for (int attempt = 0; attempt < 400; ++attempt) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/sys/class/hidraw", error)) {
            const auto target = std::filesystem::canonical(entry.path(), error).string();
            if (target.find("/dummy_hcd.0/") != std::string::npos) {
                return "/dev/" + entry.path().filename().string();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw VirlokError("the USB Вирлок-18 did not appear");
}

// A command as a technician runs it; the wall time in seconds.
double timedCommand(const std::vector<std::string>& arguments) {
    test::QuietCommandLine commandLine([] { return makeSystemHidBackend(); });
    const auto start = Clock::now();
    const int code = static_cast<int>(commandLine.run(arguments));
    const double seconds = secondsSince(start);
    if (code != 0) {
        throw VirlokError(arguments.front() + " failed with " + std::to_string(code) + ": " +
                          commandLine.printed());
    }
    return seconds;
}

double timedUpdate(const std::string& node) {
    // The bench's own image, unsigned as a developer's build goes: the figure is the writing's.
    return timedCommand(
        {"update", "--device", node, "--yes", "--allow-unsigned", "--image", ImagePath});
}

// The block requests of the update, each sent and answered with the two ioctls alone.
double timedBareLoop(const std::string& node, const std::vector<Report>& blocks) {
    const UniqueFd fd(::open(node.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd) {
        throw VirlokError("cannot open " + node);
    }
    const auto start = Clock::now();
    for (Report request : blocks) {
        Report answer{};
        if (::ioctl(fd.get(), HIDIOCSFEATURE(ReportSize), request.data()) !=
                static_cast<int>(ReportSize) ||
            ::ioctl(fd.get(), HIDIOCGFEATURE(ReportSize), answer.data()) !=
                static_cast<int>(ReportSize)) {
            throw VirlokError("a bare transfer failed during the measurement");
        }
    }
    return secondsSince(start);
}

std::vector<Report> blockRequests(const VirlokDevice& device) {
    std::vector<Report> blocks;
    for (const Report& request : device.requests()) {
        if (request[CommandByte] == Cmd::WriteBlock) {
            blocks.push_back(request);
        }
    }
    return blocks;
}

}  // namespace

int main() try {
    test::writeBytes(ImagePath, test::notPlaceholderImage());
    auto model = std::make_shared<VirlokDevice>();
    UsbDevice device("virlok-bench", virlokUsbIdentity("VIRLOK-BENCH"), model, "dummy_udc.0");
    device.plug();
    const std::string node = waitForNode();

    // An update first that is not measured: it pages in what the first one pays for alone,
    // and its blocks are those every later update sends.
    timedUpdate(node);
    std::vector<Report> blocks = blockRequests(*model);
    const UpdateRounds rounds = alternateRounds(
        Rounds,
        [&] {
            model->clearLog();
            const double seconds = timedUpdate(node);
            blocks = blockRequests(*model);
            return seconds;
        },
        [&] { return timedBareLoop(node, blocks); });
    const std::size_t transfers = 2 * blocks.size();
    std::printf(
        "kernel update over USB (whole update against a bare loop of its %zu block transfers "
        "and the %.0f ms of pauses it asks for): %.2f s (ratio %.3f, target %.2f)\n",
        transfers, AskedPausesSeconds * 1000, median(rounds.updates), median(rounds.ratios),
        Target);
    std::printf("  bare HIDIOCSFEATURE + HIDIOCGFEATURE on %s: %.2f s\n", node.c_str(),
                median(rounds.bares));
    std::printf("  one transfer over USB: %.2f ms (no target)\n",
                median(rounds.bares) * 1000 / static_cast<double>(transfers));
    // What an update pays before and besides its blocks, in part: the start, the scan, the
    // opening and the status reads.
    std::vector<double> statuses;
    for (int round = 0; round < Rounds; ++round) {
        statuses.push_back(timedCommand({"status", "--device", node}));
    }
    std::printf("  status --device, the command line's start, scan and reads: %.2f s (no target)\n",
                median(statuses));
    rounds.printEach();
    return 0;
} catch (const VirlokError& error) {
    std::fprintf(stderr, "bench_kernel_usb_update: %s\n", error.what());
    return 1;
}
