#include "engine/plug_in_ledger.h"

namespace virlok {

std::vector<PlugIn> PlugInLedger::look(const std::vector<HidDeviceInfo>& listed) {
    std::vector<PlugIn> arrived;
    std::map<std::string, std::uint64_t> present;
    for (const HidDeviceInfo& device : listed) {
        const std::string key = deviceKey(device);
        if (present.contains(key)) {
            continue;
        }
        const auto known = present_.find(key);
        if (known != present_.end()) {
            present.emplace(key, known->second);
            continue;
        }
        present.emplace(key, ++arrivals_);
        arrived.push_back(PlugIn{.device = device, .arrival = arrivals_});
    }
    present_ = std::move(present);
    return arrived;
}

bool PlugInLedger::present(const PlugIn& plugIn) const {
    const auto found = present_.find(deviceKey(plugIn.device));
    return found != present_.end() && found->second == plugIn.arrival;
}

}  // namespace virlok
