#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/error.h"
#include "protocol/commands.h"
#include "protocol/exchange.h"
#include "sim/virlok_device.h"
#include "support/recording_host.h"
#include "support/scripted_device.h"
#include "support/transfer_result_print.h"

namespace virlok::test {
namespace {

using Answer = ScriptedDevice::Answer;
using Box = RecordingHost::Box;

const Answer Done = ScriptedDevice::withStatus(0);
const Answer Busy = ScriptedDevice::withStatus(5);
const Answer ReadFails = ScriptedDevice::failedRead();
const Answer Mismatch = ScriptedDevice::mismatch();

// A send that does not get through.
const TransferResult Lost = ScriptedDevice::Unanswered;
const TransferResult Sent{};

struct ExchangeCase {
    const char* name;
    std::uint8_t command;
    bool verify;
    std::vector<TransferResult> sends;
    std::vector<Answer> answers;
    bool result;
    // The calls that reached the device in order: S a send, G a read.
    std::string calls;
    std::vector<std::string> lines;
    std::vector<Box> boxes;
    std::vector<int> sleeps;
    // What the exchange leaves in the status byte; nothing when only the read presets are left.
    std::optional<std::uint8_t> finalStatus;
};

void PrintTo(const ExchangeCase& c, std::ostream* out) {
    *out << c.name;
}

std::string callSequence(const ScriptedDevice& device) {
    std::string sequence;
    for (const auto& call : device.calls) {
        sequence += call.kind == ScriptedDevice::CallKind::Set ? 'S' : 'G';
    }
    return sequence;
}

// Queues what the device does with each send and each read, in order.
void script(ScriptedDevice& device, const std::vector<TransferResult>& sends,
            const std::vector<Answer>& answers) {
    for (const TransferResult& sent : sends) {
        device.queueSet(sent);
    }
    for (const Answer& answer : answers) {
        device.queueGet(answer);
    }
}

class Exchange : public testing::TestWithParam<ExchangeCase> {};

TEST_P(Exchange, FollowsRetryStatusAndVerifyRules) {
    const ExchangeCase& c = GetParam();
    ScriptedDevice device;
    script(device, c.sends, c.answers);
    RecordingHost host;
    DeviceLink link(host);
    link.attach(device);

    EXPECT_EQ(link.ExchangeCommand(c.command, c.verify), c.result);
    EXPECT_EQ(callSequence(device), c.calls);
    EXPECT_EQ(host.lines, c.lines);
    EXPECT_EQ(host.boxes, c.boxes);
    EXPECT_EQ(host.sleeps, c.sleeps);
    if (c.finalStatus) {
        EXPECT_EQ(link.ResponseReport[StatusByte], *c.finalStatus);
    }
}

const std::vector<std::string> FourWriteFailures = {
    "Сбой записи", "Повтор записи", "Сбой записи", "Повтор записи",
    "Сбой записи", "Повтор записи", "Сбой записи", "Повтор записи"};
const std::vector<std::string> ThreeWriteFailuresThenBusy = {
    "Сбой записи", "Повтор записи", "Сбой записи", "Повтор записи",
    "Сбой записи", "Повтор записи", "команда 63"};
const std::vector<Box> WriteErrorBox = {{"Ошибка записи", ""}};
constexpr auto Untouched = std::nullopt;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, Exchange, testing::Values(
    // name, command, verify, sends, answers,
    //     result, calls, lines, boxes, sleeps, final status
    ExchangeCase{"FinalStatusAtOnce", Cmd::ReadParam, false, {}, {Done},
        true, "SG", {}, {}, {}, 0},
    ExchangeCase{"StatusOneIsFinalToo", Cmd::ReadBattery, false, {}, {ScriptedDevice::withStatus(1)},
        true, "SG", {}, {}, {}, 1},
    ExchangeCase{"StatusEqualToCommandCountsAsDone", Cmd::ReadBattery, false, {},
        {ScriptedDevice::withStatus(Cmd::ReadBattery)},
        true, "SG", {}, {}, {10}, 1},
    ExchangeCase{"BusyTwiceIsReadAgainNotSentAgain", Cmd::ReadParam, false, {}, {Busy, Busy, Done},
        true, "SGGG", {}, {}, {10, 10}, 0},
    ExchangeCase{"BusyThreeTimesGivesUp", Cmd::ReadParam, false, {}, {Busy, Busy, Busy},
        false, "SGGG", {"команда 71"}, {}, {10, 10, 10}, 5},
    ExchangeCase{"BothSendsFailedThenAnswered", Cmd::ReadParam, false, {Lost, Lost}, {Done},
        true, "SSG", {}, {}, {10}, 0},
    ExchangeCase{"SecondSendAfterFailedFirst", Cmd::ReadParam, false, {Lost, Sent}, {Done},
        true, "SSG", {}, {}, {10}, 0},
    ExchangeCase{"ThirdReadSucceeds", Cmd::ReadParam, false, {}, {ReadFails, ReadFails, Done},
        true, "SGGG", {"Сбой чтения"}, {}, {10, 10}, 0},
    ExchangeCase{"ThreeFailedReadsOfParamWrite", Cmd::WriteParam, true, {},
        {ReadFails, ReadFails, ReadFails},
        false, "SGGG", {"Сбой чтения", "Ошибка протокола 63"}, {}, {10, 10}, Untouched},
    ExchangeCase{"EchoMismatchOnEveryPass", Cmd::WriteParam, true, {},
        {Mismatch, Mismatch, Mismatch, Mismatch},
        false, "SGSGSGSG", FourWriteFailures, WriteErrorBox, {}, 0},
    ExchangeCase{"EchoMismatchThenMatch", Cmd::WriteBlock, true, {}, {Mismatch, Done},
        true, "SGSG", {"Сбой записи", "Повтор записи"}, {}, {}, 0},
    ExchangeCase{"EchoMismatchesThenBusyEndWithoutBox", Cmd::WriteParam, true, {},
        {Mismatch, Mismatch, Mismatch, Busy},
        false, "SGSGSGSG", ThreeWriteFailuresThenBusy, {}, {10}, 5},
    ExchangeCase{"EchoIgnoredUnverified", Cmd::ReadParam, false, {}, {Mismatch},
        true, "SG", {}, {}, {}, 0}),
    [](const testing::TestParamInfo<ExchangeCase>& info) { return info.param.name; });
// clang-format on

// When no send got through, the answer read is the one the device kept from the request
// before: the caller must be able to tell.
TEST(ExchangeDelivery, TellsWhetherTheRequestReachedTheDevice) {
    struct Case {
        const char* name;
        bool verify;
        std::vector<TransferResult> sends;
        std::vector<Answer> answers;
        bool delivered;
    };
    const Case cases[] = {
        {"first send", false, {Sent}, {Done}, true},
        {"second send", false, {Lost, Sent}, {Done}, true},
        {"no send", false, {Lost, Lost}, {Done}, false},
        {"a later pass", true, {Lost, Lost, Sent}, {Mismatch, Done}, true},
    };
    for (const Case& c : cases) {
        ScriptedDevice device;
        script(device, c.sends, c.answers);
        RecordingHost host;
        DeviceLink link(host);
        link.attach(device);
        link.RequestDelivered = !c.delivered;
        EXPECT_TRUE(link.ExchangeCommand(Cmd::WriteParam, c.verify)) << c.name;
        EXPECT_EQ(link.RequestDelivered, c.delivered) << c.name;
    }
}

// What a caller names as the reason must be the transfer that made the exchange fail: the last
// read when no read was answered, and the sends only for a request that never got through.
TEST(ExchangeFailure, NamesTheTransferThatFailedTheExchange) {
    const TransferResult stalled{TransferError::Stalled, EPIPE};
    const TransferResult gone{TransferError::Gone, ENODEV};
    const TransferResult timedOut{TransferError::TimedOut, ETIMEDOUT, 5};
    const auto failedRead = [](TransferResult why) { return ScriptedDevice::failedRead(why); };
    struct Case {
        const char* name;
        bool verify;
        std::vector<TransferResult> sends;
        std::vector<Answer> answers;
        bool result;
        TransferResult failure;
        TransferResult request;
    };
    // clang-format off
    const Case cases[] = {
        // name, verify, sends, answers,
        //     result, named failure, named request failure
        {"three reads unanswered: the third's", false, {},
            {failedRead(stalled), failedRead(gone), failedRead(timedOut)},
            false, timedOut, {}},
        {"the second read answered", false, {}, {failedRead(gone), Done},
            true, {}, {}},
        {"the third read answered", false, {},
            {failedRead(timedOut), failedRead(timedOut), Done},
            true, {}, {}},
        {"sends failed, the kept answer read", false, {stalled, gone}, {Done},
            true, {}, gone},
        {"sends and reads failed", false, {stalled, stalled},
            {failedRead(timedOut), failedRead(timedOut), failedRead(gone)},
            false, gone, stalled},
        {"busy three times", false, {}, {Busy, Busy, Busy},
            false, {}, {}},
        {"no echo on any pass", true, {}, {Mismatch, Mismatch, Mismatch, Mismatch},
            false, {}, {}},
        {"delivered on a later pass", true, {stalled, stalled, Sent}, {Mismatch, Done},
            true, {}, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        ScriptedDevice device;
        script(device, c.sends, c.answers);
        RecordingHost host;
        DeviceLink link(host);
        link.attach(device);
        EXPECT_EQ(link.ExchangeCommand(Cmd::WriteParam, c.verify), c.result) << c.name;
        EXPECT_EQ(link.lastTransfer(), c.failure) << c.name;
        EXPECT_EQ(link.requestTransfer(), c.request) << c.name;
    }
}

TEST(ExchangeFailure, IsClearedByTheNextExchange) {
    ScriptedDevice device;
    script(device, {Lost, Lost}, {ReadFails, ReadFails, ReadFails});
    RecordingHost host;
    DeviceLink link(host);
    link.attach(device);
    ASSERT_FALSE(link.ExchangeCommand(Cmd::ReadParam, false));
    ASSERT_EQ(link.lastTransfer(), ScriptedDevice::Unanswered);
    ASSERT_EQ(link.requestTransfer(), ScriptedDevice::Unanswered);

    EXPECT_TRUE(link.ExchangeCommand(Cmd::ReadParam, false));
    EXPECT_EQ(link.lastTransfer(), TransferResult{});
    EXPECT_EQ(link.requestTransfer(), TransferResult{});
}

class ExchangeFeatureLength : public testing::TestWithParam<int> {};

// Anything but 25 would make a transfer run past the report buffers.
TEST_P(ExchangeFeatureLength, OtherThan25NeverTransfers) {
    ScriptedDevice device;
    device.featureLength = GetParam();
    RecordingHost host;
    DeviceLink link(host);
    link.attach(device);

    EXPECT_FALSE(link.ExchangeCommand(Cmd::ReadParam, false));
    EXPECT_TRUE(device.calls.empty());
    EXPECT_EQ(link.lastTransfer(), TransferResult{TransferError::NoSuchReport});
    EXPECT_EQ(link.requestTransfer(), TransferResult{TransferError::NoSuchReport});
    EXPECT_EQ(host.lines, (std::vector<std::string>{"Сбой чтения", "Ошибка протокола 71"}));
    EXPECT_EQ(host.sleeps, (std::vector<int>{10, 10, 10}));
}

INSTANTIATE_TEST_SUITE_P(Lengths, ExchangeFeatureLength, testing::Values(0, 24, 64));

Report patterned() {
    Report report{};
    for (std::size_t i = 0; i < report.size(); ++i) {
        report[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    return report;
}

TEST(ExchangeWithoutDevice, ThrowsBeforeAnythingIsLogged) {
    RecordingHost host;
    DeviceLink link(host);
    link.RequestReport = patterned();

    EXPECT_THROW(link.ExchangeCommand(Cmd::WriteParam, true), VirlokError);

    Report expected = patterned();
    expected[ReportId] = 0;
    expected[CommandByte] = Cmd::WriteParam;
    EXPECT_EQ(link.RequestReport, expected);
    EXPECT_TRUE(host.lines.empty());
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_TRUE(host.sleeps.empty());
}

TEST(ExchangeRequest, StaleBytesGoOutUnchangedAndAreVerified) {
    ScriptedDevice device;
    RecordingHost host;
    DeviceLink link(host);
    link.attach(device);
    link.RequestReport = patterned();

    EXPECT_TRUE(link.ExchangeCommand(Cmd::WriteBlock, true));

    Report expected = patterned();
    expected[ReportId] = 0;
    expected[CommandByte] = Cmd::WriteBlock;
    ASSERT_EQ(device.requests().size(), 1u);
    EXPECT_EQ(device.requests()[0], expected);
}

// The parameter routines against the simulated device, whose log shows the bytes as sent.
class ParamAccess : public testing::Test {
protected:
    ParamAccess() { link.attach(device); }

    VirlokDevice device;
    RecordingHost host;
    DeviceLink link{host};
};

struct ParamReadCase {
    std::uint16_t address;
    std::uint8_t count;
    std::array<std::uint8_t, 4> args;
};

void PrintTo(const ParamReadCase& c, std::ostream* out) {
    *out << "address " << c.address << ", count " << int{c.count};
}

class ParamRead : public ParamAccess, public testing::WithParamInterface<ParamReadCase> {};

TEST_P(ParamRead, SendsAreaAddressAndCountAndGetsTheBytes) {
    const ParamReadCase& c = GetParam();
    for (std::uint8_t i = 0; i < c.count; ++i) {
        device.setParamByte(static_cast<std::uint16_t>(c.address + i),
                            static_cast<std::uint8_t>(0x61 + i));
    }

    ASSERT_TRUE(link.ReadParamBytes(c.address, c.count));

    ASSERT_EQ(device.requests().size(), 1u);
    const Report sent = device.requests()[0];
    EXPECT_EQ(sent[CommandByte], Cmd::ReadParam);
    EXPECT_EQ((std::array{sent[Arg1], sent[Arg2], sent[Arg3], sent[Arg4]}), c.args);
    for (std::uint8_t i = 0; i < c.count; ++i) {
        EXPECT_EQ(link.ResponseReport[1 + i], 0x61 + i);
    }
}

INSTANTIATE_TEST_SUITE_P(Addresses, ParamRead,
                         testing::Values(ParamReadCase{254, 1, {0x0A, 0x00, 0xFE, 0x01}},
                                         ParamReadCase{252, 2, {0x0A, 0x00, 0xFC, 0x02}},
                                         ParamReadCase{0x1234, 1, {0x0A, 0x12, 0x34, 0x01}}));

TEST_F(ParamAccess, WriteSendsAreaAddressAndValueAndWaitsAfterwards) {
    ASSERT_TRUE(link.WriteParamByte(FirmwareMarkerAddress, MarkerErased));

    ASSERT_EQ(device.requests().size(), 1u);
    const Report sent = device.requests()[0];
    EXPECT_EQ((std::array{sent[Arg1], sent[Arg2], sent[Arg3], sent[Arg4], sent[Data(0)]}),
              (std::array<std::uint8_t, 5>{0x0A, 0x00, 0xFE, 0x01, 0x88}));
    EXPECT_EQ(sent[CommandByte], Cmd::WriteParam);
    EXPECT_EQ(device.paramByte(FirmwareMarkerAddress), MarkerErased);
    EXPECT_EQ(host.sleeps, std::vector<int>{5});
}

TEST_F(ParamAccess, WriteIsVerifiedAndRepeatedOnBadEcho) {
    device.scheduleFault(SimFault::WrongEcho);

    EXPECT_TRUE(link.WriteParamByte(FirmwareMarkerAddress, MarkerErased));

    EXPECT_EQ(device.commands(), (std::vector<std::uint8_t>{Cmd::WriteParam, Cmd::WriteParam}));
    EXPECT_EQ(host.lines, (std::vector<std::string>{"Сбой записи", "Повтор записи"}));
}

TEST_F(ParamAccess, WriteReportsAFailedExchange) {
    device.scheduleFault(SimFault::WrongEcho, 4);

    EXPECT_FALSE(link.WriteParamByte(FirmwareMarkerAddress, MarkerErased));
    EXPECT_EQ(host.boxes, (std::vector<Box>{{"Ошибка записи", ""}}));
}

TEST_F(ParamAccess, WriteReportsAnUnansweredExchange) {
    device.scheduleFault(SimFault::GetFails, 3);

    EXPECT_FALSE(link.WriteParamByte(FirmwareMarkerAddress, MarkerErased));
}

TEST_F(ParamAccess, BothRoutinesTurnAMissingDeviceIntoFalse) {
    link.detach();

    EXPECT_FALSE(link.ReadParamBytes(FirmwareMarkerAddress, 1));
    EXPECT_FALSE(link.WriteParamByte(FirmwareMarkerAddress, MarkerErased));
    EXPECT_TRUE(host.lines.empty());
    EXPECT_TRUE(device.transfers().empty());
}

}  // namespace
}  // namespace virlok::test
