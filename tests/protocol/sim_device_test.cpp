#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "protocol/commands.h"
#include "protocol/exchange.h"
#include "sim/hid_backend_sim.h"
#include "sim/virlok_device.h"
#include "support/recording_host.h"
#include "support/transfer_result_print.h"

namespace virlok::test {
namespace {

using Args = std::array<std::uint8_t, 4>;
using AnswerBytes = std::vector<std::pair<std::size_t, std::uint8_t>>;

Report request(std::uint8_t command, Args args = {}) {
    Report report{};
    std::copy(args.begin(), args.end(), report.begin() + Arg1);
    for (std::size_t k = 0; k < DataSize; ++k) {
        report[Data(k)] = static_cast<std::uint8_t>(0x30 + k);
    }
    report[CommandByte] = command;
    return report;
}

Report blockRequest(std::uint32_t address, std::uint8_t fill) {
    Report report = request(Cmd::WriteBlock, {static_cast<std::uint8_t>(address >> 16),
                                              static_cast<std::uint8_t>(address >> 8),
                                              static_cast<std::uint8_t>(address), BlockArg4});
    std::fill_n(report.begin() + DataStart, DataSize, fill);
    report[BlockMark] = BlockMarkValue;
    return report;
}

// What a plain answer looks like: the request's data bytes, the command's own bytes over them.
Report plainAnswer(const Report& sent, const AnswerBytes& bytes) {
    Report answer{};
    std::copy_n(sent.begin() + DataStart, DataSize, answer.begin() + DataStart);
    for (const auto& [position, value] : bytes) {
        answer[position] = value;
    }
    return answer;
}

using TwoBytes = std::array<std::uint8_t, 2>;

// Where the erase and block answers put their result.
TwoBytes bytes1And2(const Report& answer) {
    return {answer[1], answer[2]};
}

std::vector<std::uint8_t> filled(std::size_t count, std::uint8_t value) {
    return std::vector<std::uint8_t>(count, value);
}

class SimDevice : public testing::Test {
protected:
    TransferResult send(const Report& report) {
        return device.SetFeature(report.data(), report.size());
    }

    std::optional<Report> read() {
        Report answer{};
        if (device.GetFeature(answer.data(), answer.size()).failed()) {
            return std::nullopt;
        }
        return answer;
    }

    Report ask(const Report& report) {
        EXPECT_TRUE(send(report).ok());
        const std::optional<Report> answer = read();
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(Report{});
    }

    VirlokDevice device;
};

TEST_F(SimDevice, IdentifiesAsTheVirlok18) {
    EXPECT_EQ(device.vendorId(), 0xFF4D);
    EXPECT_EQ(device.productId(), 0xF520);
    EXPECT_EQ(device.FeatureReportByteLength(), 25);

    device.setFeatureReportLength(64);
    EXPECT_EQ(device.FeatureReportByteLength(), 64);
}

struct CommandCase {
    const char* name;
    std::uint8_t command;
    Args args;
    AnswerBytes bytes;
};

void PrintTo(const CommandCase& c, std::ostream* out) {
    *out << c.name;
}

class SimCommand : public SimDevice, public testing::WithParamInterface<CommandCase> {};

TEST_P(SimCommand, AnswersItsBytesOverTheEchoWithStatusDone) {
    const CommandCase& c = GetParam();
    const Report sent = request(c.command, c.args);

    EXPECT_EQ(ask(sent), plainAnswer(sent, c.bytes));
    EXPECT_EQ(device.commands(), std::vector<std::uint8_t>{c.command});
}

AnswerBytes numbered(std::string_view text) {
    AnswerBytes bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes.emplace_back(1 + i, static_cast<std::uint8_t>(text[i]));
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SimCommand,
    testing::Values(
        CommandCase{"Battery", Cmd::ReadBattery, {}, {{1, 0x0F}, {2, 0x00}}},
        CommandCase{"Serial", Cmd::ReadSerial, {}, numbered("180000000001")},
        CommandCase{"Version", Cmd::ReadVersion, {}, numbered("I1.08")},
        CommandCase{"FirmwareMarker", Cmd::ReadParam, {ParamArea, 0, 254, 1}, {{1, MarkerValid}}},
        CommandCase{"ParamWrite", Cmd::WriteParam, {ParamArea, 0, 254, 1}, {}},
        CommandCase{"PrepareUpdate", Cmd::PrepareUpdate, {}, {}},
        CommandCase{"Control", Cmd::Control, {ControlMode::Status}, {}},
        CommandCase{"EraseMemory", Cmd::EraseMemory, {}, {}},
        CommandCase{"OptionBits", Cmd::OptionBits, {}, {}},
        CommandCase{"Service20", Cmd::Service20, {}, {}},
        CommandCase{"Finish", Cmd::Finish, {}, {}}),
    [](const testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

TEST_F(SimDevice, AnswersWhatItWasGiven) {
    device.setBatteryRaw(0x1234);
    device.setSerial({'S', 'N', '0', '0', '0', '0', '0', '0', '0', '0', '4', '2'});
    device.setVersion("I2.1");

    EXPECT_EQ(ask(request(Cmd::ReadBattery))[1], 0x12);
    EXPECT_EQ(read().value()[2], 0x34);
    const Report serial = ask(request(Cmd::ReadSerial));
    EXPECT_EQ(std::string(serial.begin() + 1, serial.begin() + 13), "SN0000000042");
    const Report version = ask(request(Cmd::ReadVersion));
    EXPECT_EQ(std::string(version.begin() + 1, version.begin() + 6), std::string("I2.1\0", 5));
}

TEST_F(SimDevice, ParamWriteLandsAtTheSixteenBitAddress) {
    Report write = request(Cmd::WriteParam, {ParamArea, 0x12, 0x34, 1});
    write[Data(0)] = 0x5A;

    ask(write);

    EXPECT_EQ(device.paramByte(0x1234), 0x5A);
    EXPECT_EQ(device.paramByte(0x0034), 0x00);
    EXPECT_EQ(ask(request(Cmd::ReadParam, {ParamArea, 0x12, 0x34, 1}))[1], 0x5A);
}

TEST_F(SimDevice, LongParamReadStopsShortOfTheStatusByte) {
    device.setParamByte(22, 0x5A);
    device.setParamByte(23, 0x77);

    const Report answer = ask(request(Cmd::ReadParam, {ParamArea, 0, 0, 255}));

    EXPECT_EQ(answer[23], 0x5A);
    EXPECT_EQ(answer[StatusByte], 0);
}

TEST_F(SimDevice, EraseSetsWholeUnitsToFF) {
    device.loadProgram(0, filled(VirlokDevice::ProgramSize, 0x00));

    const Report answer = ask(request(Cmd::EraseProgram, {1, 2}));

    EXPECT_EQ(bytes1And2(answer), (TwoBytes{0xFF, 0xFF}));
    EXPECT_EQ(device.programBytes(0x7FF, 1), filled(1, 0x00));
    EXPECT_EQ(device.programBytes(0x800, 0x1000), filled(0x1000, 0xFF));
    EXPECT_EQ(device.programBytes(0x1800, 1), filled(1, 0x00));
}

TEST_F(SimDevice, EraseUpToTheEndOfProgramMemoryIsAccepted) {
    device.loadProgram(0, filled(VirlokDevice::ProgramSize, 0x00));

    const Report answer = ask(request(Cmd::EraseProgram, {8, 56}));

    EXPECT_EQ(answer[2], 0xFF);
    EXPECT_EQ(device.programBytes(0x4000, 0x1C000), filled(0x1C000, 0xFF));
}

TEST_F(SimDevice, EraseReachingPastProgramMemoryIsRefusedAsAWhole) {
    device.loadProgram(0, filled(VirlokDevice::ProgramSize, 0x00));

    const Report answer = ask(request(Cmd::EraseProgram, {60, 5}));

    EXPECT_NE(bytes1And2(answer), (TwoBytes{0xFF, 0xFF}));
    EXPECT_EQ(device.programBytes(0, VirlokDevice::ProgramSize),
              filled(VirlokDevice::ProgramSize, 0x00));
}

TEST_F(SimDevice, BlockWriteOnlyClearsBitsAndAnswersTheSumOfBytes1To20) {
    device.loadProgram(0x4000, filled(DataSize, 0xF0));

    const Report answer = ask(blockRequest(0x4000, 0x3C));

    EXPECT_EQ(device.programBytes(0x4000, DataSize), filled(DataSize, 0x30));
    // 0x40 + 0x19 + 16 * 0x3C; the block mark is not summed.
    EXPECT_EQ(bytes1And2(answer), (TwoBytes{0x19, 0x04}));
}

TEST_F(SimDevice, LastBlockOfProgramMemoryIsWritten) {
    ask(blockRequest(0x1FFF0, 0x00));

    EXPECT_EQ(device.programBytes(0x1FFF0, 32), filled(DataSize, 0x00));
}

class SimBlockOutOfRange : public SimDevice, public testing::WithParamInterface<std::uint32_t> {};

TEST_P(SimBlockOutOfRange, IsNotWrittenAndNotConfirmed) {
    const Report sent = blockRequest(GetParam(), 0x00);
    std::uint16_t sum = 0;
    for (std::size_t i = Arg1; i < BlockMark; ++i) {
        sum = static_cast<std::uint16_t>(sum + sent[i]);
    }

    const Report answer = ask(sent);

    EXPECT_NE(answer[1] | answer[2] << 8, sum);
    EXPECT_EQ(device.programBytes(0, VirlokDevice::ProgramSize),
              filled(VirlokDevice::ProgramSize, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Addresses, SimBlockOutOfRange,
                         testing::Values(0x1FFF8u, 0x20000u, 0xFFFFF0u));

struct ReadFaultCase {
    const char* name;
    SimFault fault;
    std::uint8_t status;
    bool echoIntact;
};

void PrintTo(const ReadFaultCase& c, std::ostream* out) {
    *out << c.name;
}

class SimReadFault : public SimDevice, public testing::WithParamInterface<ReadFaultCase> {};

TEST_P(SimReadFault, SpoilsOneReadAndTheNextIsClean) {
    const ReadFaultCase& c = GetParam();
    const Report sent = request(Cmd::ReadBattery);
    device.scheduleFault(c.fault);

    const Report spoilt = ask(sent);
    const Report clean = read().value();

    EXPECT_EQ(spoilt[StatusByte], c.status);
    for (std::size_t k = 0; k < DataSize; ++k) {
        EXPECT_EQ(spoilt[Data(k)] == sent[Data(k)], c.echoIntact) << "data byte " << k;
    }
    EXPECT_EQ(clean, plainAnswer(sent, {{1, 0x0F}, {2, 0x00}}));
    EXPECT_EQ(device.transfers()[1].fault, c.fault);
    EXPECT_EQ(device.transfers()[2].fault, SimFault::None);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SimReadFault,
    testing::Values(ReadFaultCase{"NotReady", SimFault::NotReady, 5, true},
                    ReadFaultCase{"StatusIsCommand", SimFault::StatusIsCommand, 0x2D, true},
                    ReadFaultCase{"WrongEcho", SimFault::WrongEcho, 0, false}),
    [](const testing::TestParamInfo<ReadFaultCase>& info) { return info.param.name; });

TEST_F(SimDevice, BusyStatusIsNeverTheCommandCode) {
    device.scheduleFault(SimFault::NotReady);

    const std::uint8_t status = ask(request(5))[StatusByte];

    EXPECT_GE(status, 2);
    EXPECT_NE(status, 5);
}

TEST_F(SimDevice, FaultScheduledForSeveralTransfersLastsThatLong) {
    device.scheduleFault(SimFault::NotReady, 2);

    EXPECT_EQ(ask(request(Cmd::ReadBattery))[StatusByte], 5);
    EXPECT_EQ(read().value()[StatusByte], 5);
    EXPECT_EQ(read().value()[StatusByte], 0);
}

TEST_F(SimDevice, FailedSendNeverReachesTheDevice) {
    Report write = request(Cmd::WriteParam, {ParamArea, 0, 254, 1});
    write[Data(0)] = MarkerErased;
    device.scheduleFault(SimFault::SetFails);

    EXPECT_TRUE(send(write).failed());

    EXPECT_EQ(device.paramByte(FirmwareMarkerAddress), MarkerValid);
    EXPECT_TRUE(device.requests().empty());
    EXPECT_TRUE(send(write).ok());
    EXPECT_EQ(device.paramByte(FirmwareMarkerAddress), MarkerErased);
}

TEST_F(SimDevice, FailedReadLeavesTheAnswerForTheNext) {
    device.scheduleFault(SimFault::GetFails, 2);
    ASSERT_TRUE(send(request(Cmd::ReadBattery)).ok());

    EXPECT_FALSE(read());
    EXPECT_FALSE(read());
    EXPECT_EQ(read().value()[1], 0x0F);
}

TEST_F(SimDevice, WrongSumWaitsForABlockWriteAndStillWritesIt) {
    device.scheduleFault(SimFault::WrongSum);
    ask(request(Cmd::ReadBattery));

    const Report wrong = ask(blockRequest(0x4000, 0x3C));
    const Report right = ask(blockRequest(0x4000, 0x3C));

    EXPECT_NE(bytes1And2(wrong), bytes1And2(right));
    EXPECT_EQ(device.programBytes(0x4000, DataSize), filled(DataSize, 0x3C));
}

TEST_F(SimDevice, RefusedEraseSaysSoAndErasesNothing) {
    device.loadProgram(0, filled(VirlokDevice::ProgramSize, 0x00));
    device.scheduleFault(SimFault::EraseRefused);

    const Report answer = ask(request(Cmd::EraseProgram, {8, 56}));

    EXPECT_EQ(bytes1And2(answer), (TwoBytes{0xFF, 0xFE}));
    EXPECT_EQ(device.programBytes(0x4000, 1), filled(1, 0x00));
}

TEST_F(SimDevice, TransfersOfAnotherLengthFailUntouched) {
    std::array<std::uint8_t, 64> buffer{};
    buffer[CommandByte] = Cmd::ReadBattery;

    const TransferResult refused{TransferError::Other, EINVAL};
    EXPECT_EQ(device.SetFeature(buffer.data(), 24), refused);
    EXPECT_EQ(device.GetFeature(buffer.data(), buffer.size()), refused);

    EXPECT_EQ(buffer[1], 0);
    ASSERT_EQ(device.transfers().size(), 2u);
    EXPECT_EQ(device.transfers()[0].fault, SimFault::WrongLength);
    EXPECT_EQ(device.transfers()[1].fault, SimFault::WrongLength);
}

TEST_F(SimDevice, LogRecordsEveryTransferAndClears) {
    const Report battery = request(Cmd::ReadBattery);
    device.scheduleFault(SimFault::SetFails);
    EXPECT_EQ(send(request(Cmd::ReadSerial)), (TransferResult{TransferError::TimedOut, ETIMEDOUT}));
    const Report answer = ask(battery);
    ask(request(Cmd::ReadVersion));

    const std::vector<SimTransfer> log = device.transfers();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].kind, TransferKind::Set);
    EXPECT_FALSE(log[0].ok);
    EXPECT_EQ(log[0].fault, SimFault::SetFails);
    EXPECT_EQ(log[0].command, Cmd::ReadSerial);
    EXPECT_EQ(log[1].bytes, battery);
    EXPECT_EQ(log[2].kind, TransferKind::Get);
    EXPECT_EQ(log[2].bytes, answer);
    EXPECT_EQ(log[2].command, Cmd::ReadBattery);
    EXPECT_TRUE(log[2].ok);
    EXPECT_EQ(device.requests(), (std::vector<Report>{battery, request(Cmd::ReadVersion)}));
    EXPECT_EQ(device.commands(), (std::vector<std::uint8_t>{Cmd::ReadBattery, Cmd::ReadVersion}));

    device.clearLog();
    EXPECT_TRUE(device.transfers().empty());
    EXPECT_EQ(read().value()[1], 'I');
}

TEST_F(SimDevice, OffTheBusItStillStopsAnsweringWhenUnplugged) {
    device.unplugAfter(2);
    ask(request(Cmd::ReadBattery));

    EXPECT_EQ(send(request(Cmd::ReadBattery)), (TransferResult{TransferError::Gone, ENODEV}));
    EXPECT_EQ(device.transfers().back().fault, SimFault::Unplugged);
    EXPECT_FALSE(device.sendInputReport({1, 2, 3}));
    EXPECT_FALSE(device.refuseOpen(OpenFailure::AccessDenied));
}

// The device on the simulated bus, reached as the program reaches it: through a backend.
class SimDeviceOnBus : public testing::Test {
protected:
    SimDeviceOnBus() : slot(bus.plug(device)) {}

    HidDeviceInfo listed() {
        const std::vector<HidDeviceInfo> present = backend->presentDevices();
        EXPECT_EQ(present.size(), 1u);
        return present.empty() ? HidDeviceInfo{} : present.front();
    }

    SimHidBus bus;
    std::unique_ptr<HidBackend> backend = bus.makeBackend();
    std::shared_ptr<VirlokDevice> device = std::make_shared<VirlokDevice>();
    int slot;
};

TEST_F(SimDeviceOnBus, UnplugsItselfAfterTheGivenTransfers) {
    OpenFailure failure = OpenFailure::None;
    const std::unique_ptr<FeatureDevice> connection = backend->open(listed(), failure);
    ASSERT_TRUE(connection);
    Report report = request(Cmd::ReadBattery);
    device->unplugAfter(3);

    EXPECT_TRUE(connection->SetFeature(report.data(), report.size()).ok());
    EXPECT_TRUE(connection->GetFeature(report.data(), report.size()).ok());
    EXPECT_TRUE(bus.isPlugged(slot));
    EXPECT_TRUE(connection->SetFeature(report.data(), report.size()).ok());

    EXPECT_FALSE(bus.isPlugged(slot));
    EXPECT_TRUE(backend->presentDevices().empty());
    EXPECT_EQ(connection->GetFeature(report.data(), report.size()),
              (TransferResult{TransferError::Gone, ENODEV}));
}

TEST_F(SimDeviceOnBus, SendsInputReportsThroughTheBus) {
    std::promise<std::vector<std::uint8_t>> delivered;
    const auto reader = backend->startReading(listed(), [&](std::vector<std::uint8_t> report) {
        delivered.set_value(std::move(report));
    });
    ASSERT_TRUE(reader);
    auto arrival = delivered.get_future();

    EXPECT_TRUE(device->sendInputReport({0, 7, 9}));

    ASSERT_EQ(arrival.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    EXPECT_EQ(arrival.get(), (std::vector<std::uint8_t>{0, 7, 9}));
}

// As on the system's backend, a device busy with another program refuses only the handle for
// feature transfers: its input reports can still be read.
TEST_F(SimDeviceOnBus, CanBeMadeToRefuseOpening) {
    struct Case {
        OpenFailure failure;
        bool readable;
    };
    for (const Case& c : {Case{OpenFailure::AccessDenied, false}, Case{OpenFailure::Gone, false},
                          Case{OpenFailure::Busy, true}, Case{OpenFailure::Other, false}}) {
        EXPECT_TRUE(device->refuseOpen(c.failure));

        OpenFailure failure = OpenFailure::None;
        EXPECT_FALSE(backend->open(listed(), failure));
        EXPECT_EQ(failure, c.failure) << static_cast<int>(c.failure);
        EXPECT_EQ(backend->startReading(listed(), [](std::vector<std::uint8_t>) {}) != nullptr,
                  c.readable)
            << static_cast<int>(c.failure);
    }
}

const std::vector<SimFault> TransferFaults = {
    SimFault::SetFails,  SimFault::GetFails, SimFault::NotReady,    SimFault::StatusIsCommand,
    SimFault::WrongEcho, SimFault::WrongSum, SimFault::EraseRefused};

// A fixed round of sends and reads of every command that has a fault of its own.
std::vector<SimFault> campaignFaults(const SimFaultMix& mix) {
    VirlokDevice device;
    device.setFaultMix(mix);
    const std::array<std::uint8_t, 3> commands = {Cmd::ReadParam, Cmd::WriteBlock,
                                                  Cmd::EraseProgram};
    for (int round = 0; round < 200; ++round) {
        Report report = request(commands[round % commands.size()], {0, 0x40, 0, 1});
        device.SetFeature(report.data(), report.size());
        device.GetFeature(report.data(), report.size());
    }
    std::vector<SimFault> faults;
    for (const SimTransfer& transfer : device.transfers()) {
        faults.push_back(transfer.fault);
    }
    return faults;
}

TEST(SimFaultMixing, SameSeedSameFaultsOtherSeedOtherFaults) {
    const std::vector<SimFault> first = campaignFaults({42, 0.3, TransferFaults});

    EXPECT_EQ(campaignFaults({42, 0.3, TransferFaults}), first);
    EXPECT_NE(campaignFaults({43, 0.3, TransferFaults}), first);
    const auto hit = std::count_if(first.begin(), first.end(),
                                   [](SimFault fault) { return fault != SimFault::None; });
    EXPECT_GT(hit, 60);
    EXPECT_LT(hit, 180);
    for (SimFault kind : TransferFaults) {
        EXPECT_NE(std::find(first.begin(), first.end(), kind), first.end())
            << "kind " << static_cast<int>(kind);
    }
}

TEST(SimFaultMixing, DrawsOnlyTheGivenKindsWhereTheyFit) {
    const std::vector<SimFault> faults = campaignFaults({5, 1.0, {SimFault::GetFails}});

    for (std::size_t i = 0; i < faults.size(); ++i) {
        EXPECT_EQ(faults[i], i % 2 == 0 ? SimFault::None : SimFault::GetFails) << "transfer " << i;
    }
}

TEST(SimFaultMixing, NoneWithoutAProbability) {
    const std::vector<SimFault> faults = campaignFaults({5, 0.0, TransferFaults});

    EXPECT_EQ(faults, std::vector<SimFault>(faults.size(), SimFault::None));
}

// Whatever the device does wrong, a parameter write the exchange confirms is in the device.
TEST(SimFaultMixing, ConfirmedParamWritesAreInTheDevice) {
    VirlokDevice device;
    RecordingHost host;
    DeviceLink link(host);
    link.attach(device);
    device.setFaultMix({7, 0.25, TransferFaults});

    int confirmed = 0;
    for (int i = 0; i < 300; ++i) {
        const auto address = static_cast<std::uint16_t>(0x100 + i);
        const auto value = static_cast<std::uint8_t>(7 * i + 1);
        if (link.WriteParamByte(address, value)) {
            ++confirmed;
            EXPECT_EQ(device.paramByte(address), value) << "write " << i;
        }
    }
    EXPECT_GT(confirmed, 150);
    EXPECT_LT(confirmed, 300);
}

}  // namespace
}  // namespace virlok::test
