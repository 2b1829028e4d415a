#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/central_settings.h"
#include "engine/update_history.h"
#include "platform/hid/hid_backend.h"

namespace virlok::cli {

// The command line in this process: on the devices of the backend given, with the real
// instance lock, the terminal and the signals, and messages that name `program`; its history
// forwarded to the central store `centralTarget` names. Returns the exit code. `alsoStop` is
// asked beside the stop signals: the demo's station ends so once its plan of arrivals is through.
int runProcessCommandLine(const std::vector<std::string>& arguments, const std::string& program,
                          const std::function<std::unique_ptr<HidBackend>()>& makeBackend,
                          std::shared_ptr<UpdateHistory> history,
                          std::function<std::optional<CentralTarget>()> centralTarget,
                          std::function<bool()> alsoStop = {});

}  // namespace virlok::cli
