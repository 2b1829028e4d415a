// DeviceLink::ExchangeCommand against a device that the fuzz input plays: every transfer
// succeeds or fails as the input says, for the reason it says, every answer is whatever 25
// bytes it holds, and the feature report length may be anything. Whatever the device does, the
// exchange must keep the promises its callers rely on.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "protocol/exchange.h"
#include "protocol/report.h"
#include "support/recording_host.h"

namespace {

using virlok::Report;
using virlok::ReportSize;

void require(bool holds, const char* promise) {
    if (!holds) {
        std::fprintf(stderr, "broken promise: %s\n", promise);
        std::abort();
    }
}

// Takes the input from the front, so that a seed can be written by hand: the exchange's
// command, verify flag and buffers first, then one decision per call the exchange makes. An
// input that runs out leaves a device that answers zeros, successfully.
class InputStream {
public:
    InputStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
    Report report() {
        Report bytes{};
        for (std::uint8_t& value : bytes) {
            value = byte();
        }
        return bytes;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

using virlok::TransferError;
using virlok::TransferResult;

// A failed transfer's reason, from the bits above the one that failed it.
TransferResult reasonFrom(std::uint8_t decision) {
    constexpr TransferError Reasons[] = {TransferError::Gone,         TransferError::TimedOut,
                                         TransferError::Stalled,      TransferError::Short,
                                         TransferError::AccessDenied, TransferError::Other};
    return {Reasons[(decision >> 1) % std::size(Reasons)]};
}

// One byte per call: bit 0 set fails the transfer; a length query answers 25 unless bit 0 is
// set, and then the byte after it is the length.
class FuzzedDevice final : public virlok::FeatureDevice {
public:
    explicit FuzzedDevice(InputStream& input) : input_(input) {}

    int FeatureReportByteLength() override {
        lastLength_ = (input_.byte() & 1) != 0 ? static_cast<int>(input_.byte())
                                               : static_cast<int>(ReportSize);
        lastRefused = lastLength_ != static_cast<int>(ReportSize);
        return lastLength_;
    }

    TransferResult SetFeature(const std::uint8_t* report, std::size_t length) override {
        checkTransfer(length);
        ++sets;
        sent = Report{};
        std::copy_n(report, ReportSize, sent.begin());
        return decide();
    }

    // A failed read leaves the buffer alone, as a failed HID transfer does.
    TransferResult GetFeature(std::uint8_t* report, std::size_t length) override {
        checkTransfer(length);
        ++gets;
        lastGet = decide();
        if (lastGet.ok()) {
            const Report answer = input_.report();
            std::copy(answer.begin(), answer.end(), report);
        }
        return lastGet;
    }

    int sets = 0;
    int gets = 0;
    Report sent{};
    TransferResult lastGet;
    // The last transfer asked of the device was refused for its report length.
    bool lastRefused = false;

private:
    TransferResult decide() {
        const std::uint8_t decision = input_.byte();
        return (decision & 1) != 0 ? reasonFrom(decision) : TransferResult{};
    }

    void checkTransfer(std::size_t length) {
        require(length == ReportSize, "every transfer is 25 bytes");
        require(lastLength_ == static_cast<int>(ReportSize),
                "no transfer with a device that reports another feature length");
    }

    InputStream& input_;
    int lastLength_ = 0;
};

bool hasLine(const virlok::test::RecordingHost& host, const std::string& line) {
    return std::find(host.lines.begin(), host.lines.end(), line) != host.lines.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputStream input(data, size);
    const std::uint8_t command = input.byte();
    const bool verify = (input.byte() & 1) != 0;
    virlok::test::RecordingHost host;
    virlok::DeviceLink link(host);
    // Whatever earlier exchanges left in the two buffers.
    link.RequestReport = input.report();
    link.ResponseReport = input.report();
    const Report before = link.RequestReport;
    FuzzedDevice device(input);
    link.attach(device);

    const bool done = link.ExchangeCommand(command, verify);

    const Report& request = link.RequestReport;
    const Report& answer = link.ResponseReport;
    require(request[virlok::ReportId] == 0 && request[virlok::CommandByte] == command,
            "the request carries report ID 0 and the command");
    require(
        std::equal(request.begin() + 1, request.begin() + virlok::CommandByte, before.begin() + 1),
        "the exchange leaves the caller's request bytes as they were");
    require(device.sets == 0 || device.sent == request, "what was sent is the request");
    require(device.sets <= 8 && device.gets <= 32 && host.sleptMs() <= 1000,
            "the exchange gives up in bounded time");

    const std::string code = std::to_string(command);
    const bool protocolError = hasLine(host, "Ошибка протокола " + code);
    const bool notReady = hasLine(host, "команда " + code);
    const bool writeBox = host.boxes.size() == 1 && host.boxes[0].text == "Ошибка записи";
    require(host.boxes.size() <= 1, "at most one box");
    if (done) {
        require(answer[virlok::StatusByte] <= 1, "a done exchange has a done status");
        require(!verify || std::equal(answer.begin() + virlok::DataStart,
                                      answer.begin() + virlok::DataStart + virlok::DataSize,
                                      request.begin() + virlok::DataStart),
                "a verified exchange is done only with all 16 data bytes echoed");
        require(!protocolError && !notReady && host.boxes.empty(),
                "a done exchange reports no failure");
    } else {
        require(protocolError + notReady + writeBox == 1,
                "a failed exchange says why, exactly once");
        require(!writeBox || verify, "only a verified exchange shows the write box");
    }
    // An exchange ends with a read whatever its result.
    const TransferResult lastRead =
        device.lastRefused ? TransferResult{TransferError::NoSuchReport} : device.lastGet;
    require(link.lastTransfer() == (protocolError ? lastRead : TransferResult{}),
            "the failure named is the read that failed the exchange, and only that");
    require(link.requestTransfer().ok() == link.RequestDelivered,
            "a failure is named for the request exactly when no send delivered it");
    return 0;
}
