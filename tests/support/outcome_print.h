#pragma once

#include <ostream>

#include "engine/update_outcome.h"

namespace virlok {

// A failed expectation names an outcome by its word and a code by its number, as the history
// and the shell show them, rather than as bytes.
inline void PrintTo(UpdateOutcome outcome, std::ostream* out) {
    *out << outcomeWord(outcome);
}

inline void PrintTo(ExitCode code, std::ostream* out) {
    *out << "exit code " << static_cast<int>(code);
}

}  // namespace virlok
