#pragma once

namespace virlok {

// Terminates every process of the companion measuring program, in a process of its own that
// is not waited for; nothing is reported when it fails or finds nothing.
void terminateCompanion();

}  // namespace virlok
