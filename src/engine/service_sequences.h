#pragma once

#include "engine/connection_state.h"
#include "engine/session_events.h"
#include "protocol/exchange.h"

namespace virlok {

// The maintenance sequences. No result is examined; an error of the exchange is left to the
// caller. The session sends none while an update runs (DeviceSession::service).
class ServiceSequences {
public:
    ServiceSequences(DeviceLink& link, ConnectionState& connection, SessionEvents& events)
        : link_(link), connection_(connection), events_(events) {}

    void eraseChip();
    void eraseWriteBits();
    void writeNumber();
    void eraseOptionBits();
    void service20();
    void eraseAndFinish();

private:
    DeviceLink& link_;
    ConnectionState& connection_;
    SessionEvents& events_;
};

}  // namespace virlok
