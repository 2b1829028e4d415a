#pragma once

#include <chrono>

namespace virlok {

// Terminates every process of the companion measuring program without waiting for it to be
// gone (on Linux through a pkill of its own); nothing is reported when it fails or finds
// nothing.
void terminateCompanion();

// How long the start of an update waits for the companion to be gone.
inline constexpr std::chrono::milliseconds CompanionEndLimit{2000};

// Ends every process of the companion and waits until none is left, at most `limit`: false
// when one is still there. The start of an update asks for it, since the companion's requests
// would otherwise land between the update's own.
bool endCompanionAndWait(std::chrono::milliseconds limit = CompanionEndLimit);

}  // namespace virlok
