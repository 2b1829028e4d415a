#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hid/feature_device.h"
#include "protocol/report.h"

namespace virlok {

// What an exchange reports to and waits with: the lines and boxes of the session it runs in,
// and the sleeps of that session's thread.
class ExchangeHost {
public:
    virtual ~ExchangeHost() = default;
    virtual void appendLine(std::string_view line) = 0;
    // A box with an OK button for the user. The exchange does not wait for it: what follows
    // never depends on it.
    virtual void showBox(std::string_view text, std::string_view caption) = 0;
    // A blocking sleep of the calling thread.
    virtual void sleepMs(int milliseconds) = 0;
};

// The device link: the two program-wide report buffers, the device in use and the routines
// that talk to it. The request buffer is never cleared: every sender writes only the bytes
// its command needs and the rest go out as earlier requests left them; in a verified exchange
// the device has to echo all 16 data bytes, stale ones included.
class DeviceLink {
public:
    explicit DeviceLink(ExchangeHost& host) : host_(host) {}
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    Report RequestReport{};
    Report ResponseReport{};
    bool LastTransferOk = false;
    // Whether a send of the last exchange reached the device. When none did, the exchange
    // still reads, and may take the answer the device kept from the request before.
    bool RequestDelivered = false;
    // The transfer that made the last exchange fail, and why it failed: the last read, or the
    // device without a report of the right length. Success when the exchange succeeded, or
    // failed for the device's status or echo rather than a transfer. Reset as every exchange
    // starts.
    const TransferResult& lastTransfer() const { return lastTransfer_; }
    // The last send of the last exchange, where its request reached the device by none of its
    // sends (RequestDelivered is false); success otherwise.
    const TransferResult& requestTransfer() const { return requestTransfer_; }
    // The device in use: not owned, and changed only through attach and detach.
    FeatureDevice* const& ActiveDevice = active_;
    // What tells the device in use from every other plugged in now or later (the backend's
    // device key; empty when unknown), and whether it is a simulated one.
    const std::string& activeKey() const { return activeKey_; }
    bool activeIsSimulated() const { return activeSimulated_; }
    void attach(FeatureDevice& device, std::string key = {}, bool simulated = false);
    void detach();

    // One request and its answer with the device's retry, status and verify rules. Throws
    // VirlokError, before anything is sent or logged, when no device is in use.
    bool ExchangeCommand(std::uint8_t command, bool verify);

    // Parameter memory. Both turn an error of the exchange into false.
    bool ReadParamBytes(std::uint16_t address, std::uint8_t count);
    bool WriteParamByte(std::uint16_t address, std::uint8_t value);

private:
    FeatureDevice& device() const;
    TransferResult send();
    TransferResult receive();
    bool readAnswer(std::uint8_t command);

    ExchangeHost& host_;
    FeatureDevice* active_ = nullptr;
    TransferResult lastTransfer_;
    TransferResult requestTransfer_;
    std::string activeKey_;
    bool activeSimulated_ = false;
};

}  // namespace virlok
