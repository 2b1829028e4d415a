#include "cli/printed_session.h"

#include <utility>

namespace virlok::cli {

PrintedSession::PrintedSession(std::unique_ptr<FeatureDevice> connection, const HidDeviceInfo& info,
                               HidBackend& backend, SessionOutput output, UpdateImage image,
                               SessionSafeguards safeguards, std::shared_ptr<UpdateHistory> history)
    : output_(std::move(output)),
      lowBattery_(safeguards.lowBattery),
      olderImage_(safeguards.olderImage),
      sameVersion_(safeguards.sameVersion),
      session_(*this, *this,
               {.image = image,
                .modelText = {},
                .simulated = backend.simulated(),
                .inhibitor = std::move(safeguards.inhibitor),
                .endCompanion = std::move(safeguards.endCompanion),
                .enumerate = [] {},
                .history = std::move(history),
                .face = CommandLineFace}) {
    session_.own(std::move(connection), info, backend);
}

}  // namespace virlok::cli
