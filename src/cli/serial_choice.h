#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/update_outcome.h"

namespace virlok::cli {

// The devices `--serial S[,S…]` picks, by the serial number the poll read (never the node's
// name): a device is taken when its serial is among them, in any case of the hex letters.
// Without `--serial` every device is taken.
class SerialChoice {
public:
    explicit SerialChoice(std::vector<std::string> serials) : serials_(std::move(serials)) {}

    bool picking() const { return !serials_.empty(); }
    // Whether the device with this serial number (none: not read) is one of those picked.
    bool takes(const std::optional<std::string>& serial);
    // Tells the user of each serial number that no device had; NoDevice when none had one of
    // them, nullopt when one did or nothing was picked.
    std::optional<ExitCode> tellMissing(std::ostream& err) const;

private:
    std::vector<std::string> serials_;
    std::vector<bool> seen_ = std::vector<bool>(serials_.size(), false);
};

}  // namespace virlok::cli
