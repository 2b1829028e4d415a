#pragma once

#include <cstdio>
#include <functional>
#include <vector>

#include "engine/update_engine.h"
#include "protocol/image_block.h"

namespace virlok {

// What an update waits through by design and a bare loop of its transfers does not, counted
// in the loop's floor: a pause before each of the 64 bursts, the longer one before the
// completion and the sleeps after the two marker writes.
inline constexpr int MarkerWriteSleepMs = 5;
inline constexpr double AskedPausesSeconds =
    (BurstsPerImage * UpdateEngine::BurstIntervalMs + UpdateEngine::CompletionIntervalMs +
     2 * MarkerWriteSleepMs) /
    1000.0;

// Whole updates against bare loops of their block transfers on the same device, in seconds,
// and each update's ratio to its loop and the asked pauses.
struct UpdateRounds {
    std::vector<double> updates;
    std::vector<double> bares;
    std::vector<double> ratios;

    void printEach() const {
        for (std::size_t round = 0; round < updates.size(); ++round) {
            std::printf("  run %zu: update %.2f s, bare %.2f s, ratio %.3f\n", round + 1,
                        updates[round], bares[round], ratios[round]);
        }
    }
};

// Every other round starts with the bare loop, so that a drift in the machine's speed does not
// always favour one side.
inline UpdateRounds alternateRounds(int rounds, const std::function<double()>& update,
                                    const std::function<double()>& bare) {
    UpdateRounds measured;
    for (int round = 0; round < rounds; ++round) {
        double bareSeconds = round % 2 != 0 ? bare() : 0;
        measured.updates.push_back(update());
        if (round % 2 == 0) {
            bareSeconds = bare();
        }
        measured.bares.push_back(bareSeconds);
        measured.ratios.push_back(measured.updates.back() / (bareSeconds + AskedPausesSeconds));
    }
    return measured;
}

}  // namespace virlok
