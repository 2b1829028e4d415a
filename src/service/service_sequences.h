#pragma once

#include "device/connection_state.h"
#include "device/engine_report.h"
#include "device/exchange.h"

namespace virlok {

// The maintenance sequences. No result is examined; an error of the exchange is left to the
// caller.
class ServiceSequences {
public:
    ServiceSequences(DeviceLink& link, ConnectionState& connection, EngineReport& report)
        : link_(link), connection_(connection), view_(report) {}

    void eraseChip();
    void eraseWriteBits();
    void writeNumber();
    void eraseOptionBits();
    void service20();
    void eraseAndFinish();

private:
    DeviceLink& link_;
    ConnectionState& connection_;
    EngineReport& view_;
};

}  // namespace virlok
