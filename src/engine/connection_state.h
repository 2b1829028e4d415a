#pragma once

#include <QString>
#include <cstdint>

namespace virlok {

// What the connection tracking, the poll and the update share about the device in use.
struct ConnectionState {
    QString ModelText;
    std::uint8_t ModelCode = 0;
    bool SerialRead = false;
    bool ConnectionAnnounced = false;
    bool StatusPolled = false;
};

}  // namespace virlok
