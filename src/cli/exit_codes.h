#pragma once

namespace virlok::cli {

// The command line's exit codes; `--help` and the manual page list them.
enum ExitCode : int {
    Success = 0,
    // Anything else: a device that stopped answering, a failed final marker write.
    OtherFailure = 1,
    NoDevice = 2,
    AccessDenied = 3,
    ImageRefused = 4,
    EraseFailed = 5,
    BlockFailed = 6,
    Interrupted = 7,
    LockHeld = 8,
    BatteryLow = 9,
    NotConfirmed = 10,
    UsageError = 64,
};

}  // namespace virlok::cli
