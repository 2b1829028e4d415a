// Runs inside the kernel lane's guest (bench/run kernel): the program's own cost per exchange
// over the real hidraw and uhid path, against a bare loop of the two ioctls on the same node.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/hid/hid_backend.h"
#include "platform/hid/hid_device.h"
#include "protocol/commands.h"
#include "protocol/exchange.h"
#include "sim/uhid/uhid_device.h"

namespace {

using namespace virlok;
using Clock = std::chrono::steady_clock;

constexpr int Exchanges = 500;
constexpr int Rounds = 7;

// Pauses are really slept here, so any that the link asks for count in the program's time.
class QuietHost final : public ExchangeHost {
public:
    void appendLine(std::string_view) override {}
    void showBox(std::string_view, std::string_view) override {}
    void sleepMs(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

// Owns the descriptor and closes it once; a copy would close it a second time. When the open fails
// the constructor throws, so the destructor never sees a negative descriptor.
class NodeHandle {
public:
    explicit NodeHandle(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        if (fd_ < 0) {
            throw VirlokError("cannot open " + path);
        }
    }
    ~NodeHandle() { ::close(fd_); }
    NodeHandle(const NodeHandle&) = delete;
    NodeHandle& operator=(const NodeHandle&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// The mean over one round: 500 exchanges in 100 ms give 200 us. A failed exchange throws, so a
// broken round yields no figure. Both loops are called through the same std::function, so its
// overhead falls on each alike.
double microsecondsPerExchange(const std::function<bool()>& exchange) {
    const auto start = Clock::now();
    for (int index = 0; index < Exchanges; ++index) {
        if (!exchange()) {
            throw VirlokError("an exchange failed during the measurement");
        }
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / Exchanges;
}

// Takes a copy, so the caller's values stay in round order for the listing at the end. The list
// must not be empty; of seven values it picks the fourth smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The node turns up some time after plug(), so the scan is repeated up to 500 times with 10 ms
// between, about 5 s of waiting, before it gives up.
HidDeviceInfo findVirlok(HidBackend& backend) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        for (const HidDeviceInfo& info : backend.presentDevices()) {
            if (info.vendorId == 0xFF4D && info.productId == 0xF520) {
                return info;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw VirlokError("the Вирлок-18 did not appear");
}

}  // namespace

// The try covers the whole body, so main's locals, the simulated device among them, are already
// destroyed when the handler prints the error.
int main() try {
    UhidDevice device(virlokIdentity(), std::make_shared<VirlokDevice>());
    device.plug();
    auto backend = makeSystemHidBackend();
    const HidDeviceInfo info = findVirlok(*backend);

    HidDevice hidDevice(*backend, info, 1);
    QuietHost host;
    DeviceLink link(host);
    link.attach(hidDevice);
    link.RequestReport[Arg1] = ParamArea;
    const auto program = [&] { return link.ExchangeCommand(Cmd::ReadParam, false); };

    NodeHandle node(info.path);
    // Copied after Arg1 is set, so the bare loop asks for the same parameter as the program. The
    // command byte is set separately because ExchangeCommand gets it as an argument.
    Report request = link.RequestReport;
    request[CommandByte] = Cmd::ReadParam;
    Report answer{};
    const auto bare = [&] {
        // HIDIOCGFEATURE reads the report number from the first byte, and the previous answer has
        // overwritten the buffer.
        answer[ReportId] = 0;
        // Both ioctls return the number of bytes transferred, so a short transfer counts as a
        // failure just as an error does.
        return ::ioctl(node.fd(), HIDIOCSFEATURE(ReportSize), request.data()) ==
                   static_cast<int>(ReportSize) &&
               ::ioctl(node.fd(), HIDIOCGFEATURE(ReportSize), answer.data()) ==
                   static_cast<int>(ReportSize);
    };

    std::vector<double> programRuns;
    std::vector<double> bareRuns;
    // The two alternate, so a drift in the guest's load touches both alike.
    for (int round = 0; round < Rounds; ++round) {
        bareRuns.push_back(microsecondsPerExchange(bare));
        programRuns.push_back(microsecondsPerExchange(program));
    }
    const double programMedian = median(programRuns);
    const double bareMedian = median(bareRuns);
    std::printf(
        "kernel exchange (program against bare ioctls): %.1f us (ratio %.3f, target 1.10)\n",
        programMedian, programMedian / bareMedian);
    std::printf("  bare HIDIOCSFEATURE + HIDIOCGFEATURE on %s: %.1f us\n", info.path.c_str(),
                bareMedian);
    for (int round = 0; round < Rounds; ++round) {
        std::printf("  run %d: program %.1f us, bare %.1f us\n", round + 1, programRuns[round],
                    bareRuns[round]);
    }
    return 0;
} catch (const VirlokError& error) {
    std::fprintf(stderr, "bench_kernel_exchange: %s\n", error.what());
    return 1;
}
