#include "protocol/exchange.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/error.h"
#include "protocol/commands.h"

namespace virlok {

namespace {

constexpr int RetrySleepMs = 10;
constexpr int ParamWriteSleepMs = 5;
// The attempt counter: not-ready answers and echo mismatches step it across passes; reaching
// VerifyRepeatsUsed ends the loop with the box, Succeeded marks a complete exchange.
constexpr std::uint8_t Succeeded = 40;
constexpr std::uint8_t VerifyRepeatsUsed = 4;
constexpr std::uint8_t MostNotReady = 2;
// Status presets before the three reads of a reading sequence.
constexpr std::uint8_t StatusPresets[] = {2, 4, 3};

std::string withCode(const char* text, std::uint8_t command) {
    return text + std::to_string(command);
}

}  // namespace

void DeviceLink::attach(FeatureDevice& device, std::string key, bool simulated) {
    active_ = &device;
    activeKey_ = std::move(key);
    activeSimulated_ = simulated;
}

void DeviceLink::detach() {
    active_ = nullptr;
    activeKey_.clear();
    activeSimulated_ = false;
}

FeatureDevice& DeviceLink::device() const {
    if (ActiveDevice == nullptr) {
        throw VirlokError("Устройство не подключено");
    }
    return *ActiveDevice;
}

// A device that reports another feature report length would make the transfer read or write
// past the 25-byte buffers, so such a transfer fails instead.
TransferResult DeviceLink::send() {
    FeatureDevice& target = device();
    if (target.FeatureReportByteLength() != static_cast<int>(ReportSize)) {
        return {TransferError::NoSuchReport};
    }
    return target.SetFeature(RequestReport.data(), ReportSize);
}

TransferResult DeviceLink::receive() {
    FeatureDevice& target = device();
    if (target.FeatureReportByteLength() != static_cast<int>(ReportSize)) {
        return {TransferError::NoSuchReport};
    }
    return target.GetFeature(ResponseReport.data(), ReportSize);
}

bool DeviceLink::readAnswer(std::uint8_t command) {
    for (std::size_t attempt = 0; attempt < std::size(StatusPresets); ++attempt) {
        if (attempt > 0) {
            host_.sleepMs(RetrySleepMs);
        }
        ResponseReport[StatusByte] = StatusPresets[attempt];
        lastTransfer_ = receive();
        LastTransferOk = lastTransfer_.ok();
        if (LastTransferOk && attempt + 1 < std::size(StatusPresets)) {
            return true;
        }
    }
    host_.appendLine("Сбой чтения");
    if (!LastTransferOk) {
        host_.appendLine(withCode("Ошибка протокола ", command));
        return false;
    }
    return true;
}

bool DeviceLink::ExchangeCommand(std::uint8_t command, bool verify) {
    std::uint8_t attempts = 0;
    RequestDelivered = false;
    lastTransfer_ = {};
    requestTransfer_ = {};
    while (attempts < VerifyRepeatsUsed) {
        RequestReport[ReportId] = 0;
        RequestReport[CommandByte] = command;

        TransferResult sent = send();
        if (sent.failed()) {
            host_.sleepMs(RetrySleepMs);
            sent = send();
        }
        LastTransferOk = sent.ok();
        RequestDelivered = RequestDelivered || LastTransferOk;
        requestTransfer_ = RequestDelivered ? TransferResult{} : sent;

        for (;;) {
            if (!readAnswer(command)) {
                return false;
            }
            const std::uint8_t status = ResponseReport[StatusByte];
            if (status <= 1) {
                break;
            }
            host_.sleepMs(RetrySleepMs);
            ++attempts;
            if (attempts > MostNotReady) {
                host_.appendLine(withCode("команда ", command));
                return false;
            }
            if (status == command) {
                ResponseReport[StatusByte] = 1;
                break;
            }
        }

        if (!verify || std::equal(RequestReport.begin() + DataStart,
                                  RequestReport.begin() + DataStart + DataSize,
                                  ResponseReport.begin() + DataStart)) {
            attempts = Succeeded;
        } else {
            host_.appendLine("Сбой записи");
            host_.appendLine("Повтор записи");
            ++attempts;
        }
    }
    if (attempts == VerifyRepeatsUsed) {
        host_.showBox("Ошибка записи", "");
        return false;
    }
    return true;
}

bool DeviceLink::ReadParamBytes(std::uint16_t address, std::uint8_t count) {
    // The address goes high byte first: 254 gives 0 in Arg2 and 0xFE in Arg3.
    RequestReport[Arg1] = ParamArea;
    RequestReport[Arg2] = static_cast<std::uint8_t>(address >> 8);
    RequestReport[Arg3] = static_cast<std::uint8_t>(address & 0xFF);
    RequestReport[Arg4] = count;
    try {
        return ExchangeCommand(Cmd::ReadParam, false);
    } catch (const VirlokError&) {
        return false;
    }
}

// Returns the exchange's result, so that the update can stop on a refused marker write.
bool DeviceLink::WriteParamByte(std::uint16_t address, std::uint8_t value) {
    RequestReport[Arg1] = ParamArea;
    RequestReport[Arg2] = static_cast<std::uint8_t>(address >> 8);
    RequestReport[Arg3] = static_cast<std::uint8_t>(address & 0xFF);
    RequestReport[Arg4] = 0x01;
    RequestReport[Data(0)] = value;
    bool written = false;
    try {
        written = ExchangeCommand(Cmd::WriteParam, true);
    } catch (const VirlokError&) {
        return false;
    }
    // The pause follows a failed exchange as well; only a thrown VirlokError skips it.
    host_.sleepMs(ParamWriteSleepMs);
    return written;
}

}  // namespace virlok
