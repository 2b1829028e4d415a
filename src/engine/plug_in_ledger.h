#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/hid/hid_backend.h"

namespace virlok {

// One arrival of a device: its node and the kernel's identity of it as listed, and the count of
// arrivals the ledger had seen before it. A device unplugged and plugged back in is a new
// plug-in even where it comes back on the same node with the same serial number.
struct PlugIn {
    HidDeviceInfo device;
    std::uint64_t arrival = 0;
};

// Which devices a station has taken up: each plug-in once, at its arrival, and never again
// while it stays plugged in, whatever its update's outcome. A device is told from another by
// its deviceKey() (node, the kernel's identity, vendor and product), never by its serial number,
// which a device reports and which two devices may share.
class PlugInLedger {
public:
    // The devices listed now; returns those that arrived since the last look, in the order
    // listed, each once. A device missing from a look has left: its next listing is a new
    // plug-in.
    std::vector<PlugIn> look(const std::vector<HidDeviceInfo>& listed);
    // Whether the plug-in is still plugged in, as the last look found it.
    bool present(const PlugIn& plugIn) const;
    std::size_t presentCount() const { return present_.size(); }

private:
    // Each listed device's key, with its arrival.
    std::map<std::string, std::uint64_t> present_;
    std::uint64_t arrivals_ = 0;
};

}  // namespace virlok
