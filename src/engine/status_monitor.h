#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/connection_state.h"
#include "engine/session_events.h"
#include "engine/status_hold.h"
#include "protocol/exchange.h"
#include "protocol/status_values.h"

namespace virlok {

// What the last tick read, for callers that want the values rather than the texts.
struct PollReading {
    std::optional<std::uint8_t> marker;
    std::optional<BatteryReading> battery;
    std::optional<std::string> serial;
    // As readVersion() gives it: without its padding, and only when it is a version.
    std::optional<std::string> version;
    QString status;
    // The first read, the marker's: failed, with why, when the device did not answer it;
    // success when it answered, or when its exchange failed for the device's status rather
    // than a transfer.
    TransferResult markerRead;
};

// The 500 ms status poll: the firmware marker, battery, serial number (once per connection)
// and version of the device in use.
class StatusMonitor {
public:
    static constexpr int IntervalMs = 500;

    StatusMonitor(DeviceLink& link, ConnectionState& connection, SessionEvents& events)
        : link_(link), connection_(connection), events_(events) {}

    void tick();
    // Shows the status line as a tick has it so far: before a box that the tick's exchange
    // raises, which is painted at once.
    void flushStatus() { status_.flush(); }
    const PollReading& lastReading() const { return last_; }
    // The serial number of the device in use, as read once per connection; none until then,
    // or when it could not be read.
    const std::optional<std::string>& serial() const { return serial_; }

private:
    void showStatus(const QString& text);
    void showBattery(const BatteryReading& battery);
    void showVersion(std::uint8_t marker);

    DeviceLink& link_;
    ConnectionState& connection_;
    SessionEvents& events_;
    StatusHold status_{[this](const QString& text) { events_.status(text); }};
    PollReading last_;
    std::optional<std::string> serial_;
};

}  // namespace virlok
