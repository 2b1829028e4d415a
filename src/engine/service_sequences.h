#pragma once

#include "engine/connection_state.h"
#include "engine/engine_report.h"
#include "engine/update_engine.h"
#include "protocol/exchange.h"

namespace virlok {

// The maintenance sequences. No result is examined; an error of the exchange is left to the
// caller.
//
// While an update runs, its session owns the device's exchanges: a sequence sent between two
// bursts (an erase among them) would leave holes in an image that is then marked valid, so
// none is sent, whatever pressed its button.
class ServiceSequences {
public:
    ServiceSequences(DeviceLink& link, ConnectionState& connection, EngineReport& report,
                     const UpdateEngine& update)
        : link_(link), connection_(connection), view_(report), update_(update) {}

    void eraseChip();
    void eraseWriteBits();
    void writeNumber();
    void eraseOptionBits();
    void service20();
    void eraseAndFinish();

private:
    // True, after saying so, while an update runs.
    bool refusedDuringUpdate();

    DeviceLink& link_;
    ConnectionState& connection_;
    EngineReport& view_;
    const UpdateEngine& update_;
};

}  // namespace virlok
