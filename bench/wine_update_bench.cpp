// Runs under Wine inside the kernel lane's guest (bench/run kernel), beside a Вирлок-18 that a
// Linux program of the guest serves through /dev/uhid: a whole update by the Windows build's
// command line, through winebus, hid.dll and the program's Windows backend, against a bare loop
// of the same block transfers with hid.dll's own HidD_SetFeature and HidD_GetFeature on the
// same device in the same process.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/median.h"
#include "bench/update_rounds.h"
#include "platform/error.h"
#include "platform/hid/hid_backend.h"
#include "platform/hid/windows/hid_dll.h"
#include "platform/hid/windows/win32_text.h"
#include "platform/windows/unique_handle.h"
#include "protocol/commands.h"
#include "tests/support/image_file.h"
#include "tests/support/quiet_command_line.h"

namespace {

using namespace virlok;
using Clock = std::chrono::steady_clock;

constexpr int Rounds = 5;
constexpr double Target = 1.05;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The Вирлок-18's interface, once winebus has brought it in.
std::string waitForDevice() {
    for (int attempt = 0; attempt < 600; ++attempt) {
        for (const HidDeviceInfo& device : makeSystemHidBackend()->presentDevices()) {
            if (device.vendorId == VirlokVendorId && device.productId == VirlokProductId) {
                return device.path;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw VirlokError("no Вирлок-18 under Wine");
}

double timedUpdate(const std::string& path, const std::string& image) {
    test::QuietCommandLine commandLine([] { return makeSystemHidBackend(); });
    const auto start = Clock::now();
    const int code =
        // The bench's own image, unsigned as a developer's build goes: the figure is the writing's.
        static_cast<int>(commandLine.run(
            {"update", "--device", path, "--yes", "--allow-unsigned", "--image", image}));
    const double seconds = secondsSince(start);
    if (code != 0) {
        throw VirlokError("update failed with " + std::to_string(code) + ": " +
                          commandLine.printed());
    }
    return seconds;
}

// Every block of the image as the update sends it, in its order.
std::vector<Report> blockRequests(const std::vector<std::uint8_t>& image) {
    std::vector<Report> blocks;
    for (std::int32_t offset = 0; offset < ImageSize; offset += BlockSize) {
        Report request{};
        request[CommandByte] = Cmd::WriteBlock;
        fillBlockRequest(request, ImageFirstAddress + offset,
                         std::span<const std::uint8_t, BlockSize>(image.data() + offset, BlockSize),
                         true);
        blocks.push_back(request);
    }
    return blocks;
}

double timedBareLoop(const std::string& path, const std::vector<Report>& blocks) {
    const UniqueHandle device(CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!device) {
        throw VirlokError("cannot open " + path);
    }
    const auto start = Clock::now();
    for (Report request : blocks) {
        Report answer{};
        if (!HidD_SetFeature(device.get(), request.data(), static_cast<ULONG>(request.size())) ||
            !HidD_GetFeature(device.get(), answer.data(), static_cast<ULONG>(answer.size()))) {
            throw VirlokError("a bare transfer failed during the measurement");
        }
    }
    return secondsSince(start);
}

}  // namespace

int main() try {
    const std::filesystem::path image =
        std::filesystem::temp_directory_path() / "virlok-bench-image.bin";
    test::writeBytes(image, test::notPlaceholderImage());
    const std::string path = waitForDevice();
    const std::vector<Report> blocks = blockRequests(test::notPlaceholderImage());

    // An update first that is not measured: it pages in what the first one pays for alone.
    timedUpdate(path, image.string());
    const UpdateRounds rounds = alternateRounds(
        Rounds, [&] { return timedUpdate(path, image.string()); },
        [&] { return timedBareLoop(path, blocks); });
    const std::size_t transfers = 2 * blocks.size();
    std::printf(
        "update under Wine's HID stack (whole update against a bare loop of its %zu block "
        "transfers by hid.dll and the %.0f ms of pauses it asks for): %.2f s (ratio %.3f, target "
        "%.2f)\n",
        transfers, AskedPausesSeconds * 1000, median(rounds.updates), median(rounds.ratios),
        Target);
    std::printf("  bare HidD_SetFeature + HidD_GetFeature: %.2f s, one transfer %.2f ms\n",
                median(rounds.bares), median(rounds.bares) * 1000 / static_cast<double>(transfers));
    rounds.printEach();
    return 0;
} catch (const VirlokError& error) {
    std::fprintf(stderr, "bench_wine_update: %s\n", error.what());
    return 1;
}
