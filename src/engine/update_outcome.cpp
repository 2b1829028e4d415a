// Every outcome's names, in one table: the faces, the history and the JSON output take them
// from here, so that a bench script keying on a word meets the same word everywhere.

#include "engine/update_outcome.h"

#include <array>

#include "platform/hid/hid_backend.h"

namespace virlok {

namespace {

// Holds only pointers to literals and enumeration values, so the table can be built at compile
// time and the static_assert below can read it.
struct Row {
    UpdateOutcome outcome;
    const char* word;
    const char* text;
    ExitCode exitCode;
    // Set row by row, not derived from the exit code: UpToDate exits with Success yet counts as
    // Skipped, and CompanionAlive exits with OtherFailure yet counts as Refused.
    OutcomeKind kind;
};

// The array's length is deduced from the rows written here, so the size check below counts real
// rows. ExitCode::Interrupted (7) belongs to None and Stopped, while the outcome Interrupted exits
// with OtherFailure (1). The words are also lookup keys and must stay distinct: outcomeOfWord()
// returns the first match.
constexpr std::array Rows = {
    Row{UpdateOutcome::None, "not-started", "не начато", ExitCode::Interrupted,
        OutcomeKind::Refused},
    Row{UpdateOutcome::Running, "running", "идёт", ExitCode::OtherFailure, OutcomeKind::Pending},
    Row{UpdateOutcome::Succeeded, "succeeded", "успешно", ExitCode::Success,
        OutcomeKind::Succeeded},
    Row{UpdateOutcome::Stopped, "stopped", "остановлено", ExitCode::Interrupted,
        OutcomeKind::Failed},
    Row{UpdateOutcome::DeviceLost, "device-lost", "прервано: устройство отключено",
        ExitCode::OtherFailure, OutcomeKind::Failed},
    Row{UpdateOutcome::Interrupted, "interrupted", "оборвано (нет записи о конце)",
        ExitCode::OtherFailure, OutcomeKind::Failed},
    Row{UpdateOutcome::PrepareFailed, "prepare-failed", "сбой подготовки", ExitCode::OtherFailure,
        OutcomeKind::Failed},
    Row{UpdateOutcome::EraseFailed, "erase-failed", "сбой очистки", ExitCode::EraseFailed,
        OutcomeKind::Failed},
    Row{UpdateOutcome::BlockFailed, "block-failed", "сбой записи блока", ExitCode::BlockFailed,
        OutcomeKind::Failed},
    Row{UpdateOutcome::CompletionFailed, "completion-failed", "сбой записи маркера",
        ExitCode::OtherFailure, OutcomeKind::Failed},
    Row{UpdateOutcome::ImageRefused, "image-refused", "отказ: образ не для устройства",
        ExitCode::ImageRefused, OutcomeKind::Refused},
    Row{UpdateOutcome::Unsigned, "unsigned", "отказ: образ не подписан", ExitCode::ImageRefused,
        OutcomeKind::Refused},
    Row{UpdateOutcome::BadSignature, "bad-signature", "отказ: подпись образа не сходится",
        ExitCode::ImageRefused, OutcomeKind::Refused},
    Row{UpdateOutcome::UntrustedKey, "untrusted-key", "отказ: ключ подписи не из доверенных",
        ExitCode::ImageRefused, OutcomeKind::Refused},
    Row{UpdateOutcome::RevokedKey, "revoked-key", "отказ: ключ подписи отозван",
        ExitCode::ImageRefused, OutcomeKind::Refused},
    Row{UpdateOutcome::OtherModel, "other-model", "отказ: образ для другого устройства",
        ExitCode::ImageRefused, OutcomeKind::Refused},
    Row{UpdateOutcome::OlderVersion, "older-version", "отказ: образ старше прошивки устройства",
        ExitCode::ImageRefused, OutcomeKind::Refused},
    Row{UpdateOutcome::BatteryRefused, "battery-refused", "отказ: батарея", ExitCode::BatteryLow,
        OutcomeKind::Refused},
    Row{UpdateOutcome::CompanionAlive, "companion-alive", "отказ: Lumetra.exe не завершилась",
        ExitCode::OtherFailure, OutcomeKind::Refused},
    Row{UpdateOutcome::Unanswered, "unanswered", "отказ: устройство не отвечает",
        ExitCode::OtherFailure, OutcomeKind::Refused},
    Row{UpdateOutcome::Busy, "busy", "отказ: устройство занято", ExitCode::LockHeld,
        OutcomeKind::Refused},
    Row{UpdateOutcome::AccessDenied, "access-denied", "отказ: нет доступа к устройству",
        ExitCode::AccessDenied, OutcomeKind::Refused},
    Row{UpdateOutcome::Gone, "gone", "отказ: устройство отключено", ExitCode::NoDevice,
        OutcomeKind::Refused},
    Row{UpdateOutcome::CannotOpen, "cannot-open", "отказ: устройство не открывается",
        ExitCode::OtherFailure, OutcomeKind::Refused},
    Row{UpdateOutcome::Declined, "declined", "отказ: обновление не подтверждено",
        ExitCode::NotConfirmed, OutcomeKind::Refused},
    Row{UpdateOutcome::UpToDate, "up-to-date", "пропущено: прошивка уже этой версии",
        ExitCode::Success, OutcomeKind::Skipped},
    Row{UpdateOutcome::Error, "error", "ошибка программы", ExitCode::OtherFailure,
        OutcomeKind::Failed},
};

// Every outcome has its row, in the enumeration's order, so a lookup is an index.
constexpr bool everyRowInPlace() {
    // UpdateOutcome gives its members no explicit values, so they count up from 0 and each must
    // equal its row's index. If Busy (20) and AccessDenied (21) were swapped, the check would fail
    // at index 20.
    for (std::size_t index = 0; index < Rows.size(); ++index) {
        if (static_cast<std::size_t>(Rows[index].outcome) != index) {
            return false;
        }
    }
    // The loop cannot see rows left off the end, so the count is compared too: Error is 26, so 27
    // rows are needed. This takes Error for the last member, so a new outcome goes before it.
    return Rows.size() == static_cast<std::size_t>(UpdateOutcome::Error) + 1;
}
static_assert(everyRowInPlace(), "every outcome needs its row, in the enumeration's order");

// The index is not range-checked, so the value must be a named outcome. The reference points into
// the static table and stays valid while the program runs.
const Row& rowOf(UpdateOutcome outcome) {
    return Rows[static_cast<std::size_t>(outcome)];
}

}  // namespace

// Stored records keep the word they were given, so after a rename in the table outcomeOfWord() no
// longer finds the word in older records.
std::string outcomeWord(UpdateOutcome outcome) {
    return rowOf(outcome).word;
}

std::optional<UpdateOutcome> outcomeOfWord(std::string_view word) {
    for (const Row& row : Rows) {
        // Compares the characters, not the pointers, and exactly: "busy" finds Busy, while "Busy"
        // and an empty word match no row.
        if (word == row.word) {
            return row.outcome;
        }
    }
    return std::nullopt;
}

QString outcomeText(UpdateOutcome outcome) {
    return QString::fromUtf8(rowOf(outcome).text);
}

// Several outcomes share a code, so it cannot be turned back into an outcome: Unsigned and
// RevokedKey, for example, both give 4.
ExitCode exitCodeOf(UpdateOutcome outcome) {
    return rowOf(outcome).exitCode;
}

OutcomeKind kindOf(UpdateOutcome outcome) {
    return rowOf(outcome).kind;
}

// A full switch, so that a new reason does not pass unnoticed as "cannot open".
UpdateOutcome outcomeOf(OpenFailure failure) {
    switch (failure) {
        case OpenFailure::Busy:
            return UpdateOutcome::Busy;
        case OpenFailure::AccessDenied:
            return UpdateOutcome::AccessDenied;
        case OpenFailure::Gone:
            return UpdateOutcome::Gone;
        // None is no failure; it is listed to keep the switch complete and gives CannotOpen as
        // Other does, so ask only after an open has failed.
        case OpenFailure::None:
        case OpenFailure::Other:
            break;
    }
    return UpdateOutcome::CannotOpen;
}

}  // namespace virlok
