#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace virlok {

// How the command line ends: `--help` and the manual pages list the codes.
enum class ExitCode : int {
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

// How an update ended, was refused, or that it is still on its way. Every face, the history
// and the JSON output name an outcome by its row in the table of update_outcome.cpp: one
// English word, one Russian text, one exit code.
enum class UpdateOutcome {
    // Nothing has run yet; as an update's end, a stop asked for before it began, so that
    // nothing was sent.
    None,
    Running,
    Succeeded,
    // The caller stopped the update: Ctrl-C, a signal, the window closed.
    Stopped,
    // The device it erased went away or was replaced while it ran.
    DeviceLost,
    // A record that has a start and no end: a crash, a kill or a power loss cut it off.
    Interrupted,
    // The preparation or the marker write before the erase failed.
    PrepareFailed,
    EraseFailed,
    // A block was not confirmed, or its sum did not match.
    BlockFailed,
    // The final marker write failed: every block is in, the firmware is still marked not valid.
    CompletionFailed,
    // The refusals below sent nothing that changes the device.
    // The image is the build's placeholder and the device a real one.
    ImageRefused,
    // The image file has no signature beside it.
    Unsigned,
    // Its signature does not hold: the file or its signed manifest was changed, or the
    // signature file is none.
    BadSignature,
    // It was signed with a key the program does not trust.
    UntrustedKey,
    // It was signed with a key that was revoked.
    RevokedKey,
    // Its signed manifest names another model or image size, or not this device's at all.
    OtherModel,
    // It is older than the firmware the device reports, or its version cannot be compared with
    // that one, and writing it was not asked for.
    OlderVersion,
    // The battery was low or unread and the update was not confirmed.
    BatteryRefused,
    // The measuring program could not be ended.
    CompanionAlive,
    // The device did not answer the poll before the start.
    Unanswered,
    // The device could not be opened: another program holds it, the user may not open it, it
    // went away before it was opened, or it failed otherwise.
    Busy,
    AccessDenied,
    Gone,
    CannotOpen,
    // The user said no to the question before the start.
    Declined,
    // The device's valid firmware is the image's version already: passed over, as a station
    // does unless told to write it again; nothing was sent that changes it.
    UpToDate,
    // The program failed in a way it has no other word for.
    Error,
};

// What an outcome is to a count of many updates (a station's): written, passed over as it had
// what it would get, refused before anything that changes the device was sent, or failed with
// the device's firmware cut or in doubt. Running is none of them yet.
enum class OutcomeKind { Succeeded, Skipped, Refused, Failed, Pending };

// The outcome's English word, as the history stores it and `--json` prints it.
std::string outcomeWord(UpdateOutcome outcome);
// The outcome a word names; nullopt for a word no row has (a newer program's, say).
std::optional<UpdateOutcome> outcomeOfWord(std::string_view word);
// The outcome in a few Russian words, as the history's table shows it.
QString outcomeText(UpdateOutcome outcome);
// The command line's exit code for an update that ended so.
ExitCode exitCodeOf(UpdateOutcome outcome);
OutcomeKind kindOf(UpdateOutcome outcome);

enum class OpenFailure;
// Why a device could not be opened, as the outcome of an update that could not start there.
UpdateOutcome outcomeOf(OpenFailure failure);

}  // namespace virlok
