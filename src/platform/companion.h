#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace virlok {

// A process of the companion measuring program that another user runs (on Windows: one of
// another session). It is not this program's to end, and no reason to refuse an update.
struct ForeignCompanion {
    std::int64_t pid = 0;
    // Whose it is, in the program's words: "пользователь nobody"; on Windows "сеанс 2".
    std::string owner;
};

// What the end of the companion came to.
struct CompanionOutcome {
    // None of the user's own processes of it is left.
    bool ended = true;
    // Those of other users, left alone.
    std::vector<ForeignCompanion> others;
};

// Terminates every process of the companion that the user runs, without waiting for it to be
// gone; nothing is reported when it fails or finds nothing.
void terminateCompanion();

// How long the start of an update waits for the companion to be gone.
inline constexpr std::chrono::milliseconds CompanionEndLimit{2000};

// Ends every process of the companion that the user runs and waits until none is left, at most
// `limit`: not ended when one is still there. The start of an update asks for it, since the
// companion's requests would otherwise land between the update's own. Only the user's own are
// ended: another user's would be no process of this user's to signal, so it is named instead.
CompanionOutcome endCompanionAndWait(std::chrono::milliseconds limit = CompanionEndLimit);

}  // namespace virlok
