#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/report.h"
#include "sim/hid_backend_sim.h"

namespace virlok {

// What the simulated device can be made to get wrong. The first group is scheduled for the
// next transfers it applies to or drawn by a random mix; WrongLength and Unplugged only appear
// in the log, as the reason a transfer failed. A failed transfer tells its caller why, as hidraw
// would: a set or get that fails timed out, one after the unplug finds the device gone, one of
// the wrong length is refused.
enum class SimFault : std::uint8_t {
    None,
    SetFails,         // the request never reaches the device
    GetFails,         // no answer this time; the same answer waits for the next read
    NotReady,         // a busy status instead of the answer's own
    StatusIsCommand,  // the status byte carries the command code
    WrongEcho,        // answer bytes 5..20 differ from the request's
    WrongSum,         // 0x44: the block sum is off by one (the block is written all the same)
    EraseRefused,     // 0x19: nothing erased, the answer says so with 0xFF, 0xFE
    WrongLength,      // a transfer of other than 25 bytes
    Unplugged,        // a transfer after the device unplugged itself
};

enum class TransferKind : std::uint8_t { Set, Get };

struct SimTransfer {
    TransferKind kind = TransferKind::Set;
    // The request as sent, or the answer as given; zeros when a read failed.
    Report bytes{};
    // The request's command; for a read, the command being answered (0 before any).
    std::uint8_t command = 0;
    bool ok = false;
    SimFault fault = SimFault::None;
};

// A fault campaign: every transfer draws whether a fault hits it and which of `kinds` that
// can hit it does, so that the same seed gives the same faults for the same transfers.
struct SimFaultMix {
    std::uint64_t seed = 1;
    double probability = 0.0;
    std::vector<SimFault> kinds;
};

// The Вирлок-18 on the simulated bus: parameter and program memory, the commands the program
// sends, scriptable faults and a log of every transfer. Transfers come from the program's
// session thread, configuration and the log and memory readers from any thread: each holds the
// device's lock.
class VirlokDevice final : public SimulatedHid {
public:
    static constexpr std::size_t ProgramSize = 0x20000;
    static constexpr std::size_t EraseUnitSize = 0x800;
    static constexpr std::size_t SerialSize = 12;
    static constexpr std::size_t VersionSize = 5;
    static constexpr std::uint16_t DefaultBatteryRaw = 3840;
    static constexpr std::uint8_t BusyStatus = 5;
    // The oldest records go first, so that a long campaign does not grow without bound.
    static constexpr std::size_t LogCapacity = 100'000;

    using Serial = std::array<std::uint8_t, SerialSize>;

    VirlokDevice();

    std::uint16_t vendorId() const override;
    std::uint16_t productId() const override;
    std::string productName() const override;
    int FeatureReportByteLength() override;
    TransferResult SetFeature(const std::uint8_t* report, std::size_t length) override;
    TransferResult GetFeature(std::uint8_t* report, std::size_t length) override;
    void attached(SimHidBus& bus, int slot) override;

    // What the device reports and answers.
    void setFeatureReportLength(int length);
    void setBatteryRaw(std::uint16_t raw);
    void setSerial(const Serial& serial);
    // The first five bytes of `text`, padded with zeros.
    void setVersion(std::string_view text);
    void setParamByte(std::uint16_t address, std::uint8_t value);
    // Puts bytes into program memory as they are (no flash rule); what lies past the end is
    // left out.
    void loadProgram(std::uint32_t address, std::span<const std::uint8_t> bytes);
    // How long every set and get takes. Kept to over a run: a transfer that ends late shortens
    // the next ones.
    void setLatency(std::chrono::nanoseconds perTransfer);

    // Faults. `transfers` counts only the transfers the fault applies to.
    void scheduleFault(SimFault fault, int transfers = 1);
    // The same, for the transfers of one command only (a read counts for the command it answers).
    void scheduleFaultFor(std::uint8_t command, SimFault fault, int transfers = 1);
    // How many of the transfers scheduled for `command` with `fault` are still to come.
    int scheduledFaultsFor(std::uint8_t command, SimFault fault) const;
    void setFaultMix(SimFaultMix mix);
    // Drops scheduled faults, the mix and a pending unplug.
    void clearFaults();
    // Unplugs itself from its bus once `transfers` more transfers are done (0: now).
    void unplugAfter(int transfers);
    // Runs `action` once `transfers` more transfers (sets and gets) are done, on the thread that
    // made the last of them, before it returns: for a test that does something at a chosen
    // point of an update that runs as one call.
    void afterTransfers(int transfers, std::function<void()> action);
    // Through the bus the device is plugged into; false when it is on none.
    bool sendInputReport(std::vector<std::uint8_t> report);
    bool refuseOpen(OpenFailure failure);

    std::vector<SimTransfer> transfers() const;
    // The requests that reached the device, and their commands, in order.
    std::vector<Report> requests() const;
    std::vector<std::uint8_t> commands() const;
    void clearLog();

    std::uint8_t paramByte(std::uint16_t address) const;
    // At most `count` bytes: those that lie inside program memory.
    std::vector<std::uint8_t> programBytes(std::uint32_t address, std::size_t count) const;

private:
    struct Outcome {
        TransferResult result;
        bool unplugNow = false;
    };
    struct BusPlace {
        SimHidBus* bus = nullptr;
        int slot = 0;
    };

    Outcome handleSet(const std::uint8_t* report, std::size_t length);
    Outcome handleGet(std::uint8_t* report, std::size_t length);
    Report answerTo(const Report& request, SimFault fault);
    void readParams(const Report& request, Report& answer) const;
    void erase(const Report& request, SimFault fault, Report& answer);
    void writeBlock(const Report& request, SimFault fault, Report& answer);
    SimFault takeFault(TransferKind kind, std::uint8_t command);
    SimFault drawFault(TransferKind kind, std::uint8_t command);
    void record(TransferKind kind, const Report& bytes, std::uint8_t command, bool ok,
                SimFault fault);
    bool countTransfer();
    void finish(std::chrono::steady_clock::time_point start, bool unplugNow);
    std::function<void()> dueAction();
    BusPlace busPlace() const;
    void unplugFromBus();

    mutable std::mutex mutex_;
    int featureReportLength_ = static_cast<int>(ReportSize);
    std::uint16_t batteryRaw_ = DefaultBatteryRaw;
    Serial serial_{};
    std::array<std::uint8_t, VersionSize> version_{};
    std::vector<std::uint8_t> params_;
    std::vector<std::uint8_t> program_;
    Report answer_{};
    std::uint8_t answeredCommand_ = 0;
    std::chrono::nanoseconds latency_{0};
    std::chrono::nanoseconds behind_{0};

    std::array<int, static_cast<std::size_t>(SimFault::EraseRefused) + 1> scheduled_{};
    struct CommandFault {
        std::uint8_t command;
        SimFault fault;
        int transfers;
    };
    std::vector<CommandFault> scheduledForCommand_;
    SimFaultMix mix_;
    std::mt19937_64 random_;
    int transfersBeforeUnplug_ = -1;
    int transfersBeforeAction_ = -1;
    std::function<void()> action_;
    bool unplugged_ = false;

    SimHidBus* bus_ = nullptr;
    int slot_ = 0;

    std::deque<SimTransfer> log_;
};

}  // namespace virlok
