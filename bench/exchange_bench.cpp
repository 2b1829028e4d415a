/*
 * Measures what one command exchange costs on the simulated device, at three depths: the two raw
 * transfers, a `DeviceLink` directly on the device, and a `DeviceLink` over a `HidDevice` on the
 * simulated bus. Each is run as an unverified read and as a verified write of the same marker, so
 * the differences between them show what each layer adds. A last benchmark checks the simulated
 * latency itself, on which timings with a set latency depend.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "platform/hid/hid_device.h"
#include "protocol/commands.h"
#include "protocol/exchange.h"
#include "sim/hid_backend_sim.h"
#include "sim/virlok_device.h"

namespace virlok {
namespace {

// Does nothing and returns at once, so neither output nor the pauses a link asks for enter the
// timings.
class SilentHost final : public ExchangeHost {
public:
    void appendLine(std::string_view) override {}
    void showBox(std::string_view, std::string_view) override {}
    void sleepMs(int) override {}
};

// A firmware marker read unverified, a firmware marker write verified.
bool exchangeOnce(DeviceLink& link, bool verify) {
    // Filled anew on each call, so no exchange relies on what the last one left in the report. The
    // command itself goes in through `ExchangeCommand`.
    link.RequestReport[Arg1] = ParamArea;
    link.RequestReport[Arg2] = 0;
    link.RequestReport[Arg3] = FirmwareMarkerAddress;
    link.RequestReport[Arg4] = 1;
    link.RequestReport[Data(0)] = MarkerValid;
    return link.ExchangeCommand(verify ? Cmd::WriteParam : Cmd::ReadParam, verify);
}

// Host, link and attachment are made before the loop, so only the exchanges are timed.
void runExchanges(benchmark::State& state, FeatureDevice& device) {
    const bool verify = state.range(0) != 0;
    SilentHost host;
    DeviceLink link(host);
    link.attach(device);
    for (auto _ : state) {
        if (!exchangeOnce(link, verify)) {
            // `SkipWithError` does not leave the loop by itself; the `break` must follow.
            state.SkipWithError("exchange failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ExchangeStraight(benchmark::State& state) {
    VirlokDevice device;
    runExchanges(state, device);
}
BENCHMARK(BM_ExchangeStraight)->ArgName("verify")->Arg(0)->Arg(1);

// As the program reaches the device: a device object over a bus connection.
void BM_ExchangeThroughBus(benchmark::State& state) {
    SimHidBus bus;
    bus.plug(std::make_shared<VirlokDevice>());
    const std::unique_ptr<HidBackend> backend = bus.makeBackend();
    // Needs the device plugged in beforehand, or `front()` would have no element to return. It
    // refers to the backend, which therefore is declared first.
    HidDevice device(*backend, backend->presentDevices().front(), 1);
    runExchanges(state, device);
}
BENCHMARK(BM_ExchangeThroughBus)->ArgName("verify")->Arg(0)->Arg(1);

// The floor of an exchange: the two transfers the simulated device itself takes for one, with
// nothing of the program's around them.
void BM_DeviceTransfersOnly(benchmark::State& state) {
    const bool verify = state.range(0) != 0;
    VirlokDevice device;
    // Zeroed, so `Arg2` is 0 here as in `exchangeOnce` without being set.
    Report request{};
    request[CommandByte] = verify ? Cmd::WriteParam : Cmd::ReadParam;
    request[Arg1] = ParamArea;
    request[Arg3] = FirmwareMarkerAddress;
    request[Arg4] = 1;
    request[Data(0)] = MarkerValid;
    Report answer{};
    for (auto _ : state) {
        if (device.SetFeature(request.data(), ReportSize).failed() ||
            device.GetFeature(answer.data(), ReportSize).failed()) {
            state.SkipWithError("transfer failed");
            break;
        }
        // Keeps the compiler from dropping an answer nobody reads.
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeviceTransfersOnly)->ArgName("verify")->Arg(0)->Arg(1);

// How close the simulated transfer time comes to the one asked for over a long run.
void BM_LatencyPrecision(benchmark::State& state) {
    constexpr auto PerTransfer = std::chrono::microseconds(180);
    constexpr int Exchanges = 7000;
    VirlokDevice device;
    device.setLatency(PerTransfer);
    SilentHost host;
    DeviceLink link(host);
    link.attach(device);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < Exchanges; ++i) {
            exchangeOnce(link, false);
        }
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
        // Two transfers an exchange: 2 × 7000 × 180 µs is 2.52 s. A run of 2.5452 s would give an
        // `off_percent` of 1.
        const std::chrono::duration<double> asked = 2 * Exchanges * PerTransfer;
        state.counters["transfers"] = 2 * Exchanges;
        state.counters["off_percent"] = (taken / asked - 1.0) * 100.0;
    }
}
// One iteration already holds 14,000 transfers. Real time is reported because waiting need not
// show up as CPU time.
BENCHMARK(BM_LatencyPrecision)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace virlok
