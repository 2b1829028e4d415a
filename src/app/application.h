#pragma once

#include <functional>
#include <memory>

#include "platform/hid_backend.h"

namespace virlok {

class TMForm;

// Start and stop: the single-instance guard, the window and its event loop. `alongside` runs
// once the window is shown (the demo opens its device bench there). Returns the exit code.
int RunApplication(int& argc, char** argv,
                   const std::function<std::unique_ptr<HidBackend>()>& makeBackend,
                   const std::function<void(TMForm&)>& alongside = {});

}  // namespace virlok
