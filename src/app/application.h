#pragma once

#include <QStringList>
#include <functional>
#include <memory>

#include "engine/central_settings.h"
#include "engine/update_history.h"
#include "image/image_choice.h"
#include "platform/hid/hid_backend.h"
#include "platform/instance_guard.h"

namespace virlok {

class TMForm;

using BackendFactory = std::function<std::unique_ptr<HidBackend>()>;
// Runs once the window is shown (the demo opens its device bench there).
using AlongsideWindow = std::function<void(TMForm&)>;

// The whole program: the single-instance guard before anything else, then the window and its
// event loop. Returns the exit code, 0 also for a refused start. `images` says where the image
// and the keys its signature is checked against are looked for: this build's and this
// machine's unless a benchmark gives its own. The history is forwarded to the central store
// `central` names, on a thread of the forwarder's own.
int runApplication(int& argc, char** argv, const BackendFactory& makeBackend,
                   std::shared_ptr<UpdateHistory> history, const AlongsideWindow& alongside = {},
                   const ImageSources& images = {}, CentralSource central = nullptr);

// The part after the application object exists: the refusal box, or the window until it is
// closed. The guard is given back by its owner, after the window and its controller are gone.
int runGuarded(InstanceGuard& guard, const BackendFactory& makeBackend,
               const AlongsideWindow& alongside = {},
               FirmwareChoice firmware = FirmwareChoice::builtIn(),
               std::shared_ptr<UpdateHistory> history = nullptr, CentralSource central = nullptr);

// The image the window sends: the file named by `--image`, checked, before the other sources
// (FirmwareChoice::resolve). Throws VirlokError naming the file when it will not do.
FirmwareChoice firmwareFromArguments(const QStringList& arguments, ImageSources sources = {});

}  // namespace virlok
