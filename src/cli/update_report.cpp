// What the command line tells of an update, by the user's words and by its JSON line: the same
// for `update`, `update --all` and a station.

#include "cli/update_report.h"

#include <charconv>
#include <chrono>
#include <istream>
#include <ostream>

#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/printed_session.h"
#include "engine/battery_guard.h"
#include "engine/firmware_version.h"
#include "engine/update_texts.h"

namespace virlok::cli {

namespace {

// Why a transfer failed, in brackets after the words it explains; nothing when none did.
std::string because(const TransferResult& reason) {
    // The leading space is part of the result, so callers can append it unconditionally: "сбой
    // очистки" stays as it is or becomes "сбой очистки (...)".
    return reason.ok() ? std::string() : " (" + transferFailureText(reason) + ")";
}

// Used both for a refused start and for an update that ran, so that a silent device is described
// in the same words.
std::string unanswered(const TransferResult& reason) {
    return "устройство не отвечает" + because(reason) + ", обновление не начато";
}

}  // namespace

// What the user is told of an update that ran; the outcome's other names are the table's.
std::string endText(UpdateOutcome outcome, const TransferResult& reason) {
    switch (outcome) {
        case UpdateOutcome::Succeeded:
            return "прошивка обновлена";
        case UpdateOutcome::EraseFailed:
            return "сбой очистки" + because(reason) +
                   "; прошивка устройства прежняя или повреждена, повторите обновление";
        case UpdateOutcome::BlockFailed:
            return "сбой записи блока" + because(reason) +
                   "; устройство ждёт полного обновления (маркер 0x88)";
        case UpdateOutcome::Stopped:
            return "прервано; устройство ждёт полного обновления (маркер 0x88)";
        case UpdateOutcome::DeviceLost:
            return "обновление остановлено; устройство ждёт полного обновления";
        case UpdateOutcome::ImageRefused:
            return Utf8(PlaceholderRefusedLine);
        case UpdateOutcome::BatteryRefused:
            return "батарея разряжена или не прочитана; обновление не начато";
        case UpdateOutcome::CompanionAlive:
            return Utf8(CompanionAliveLine);
        case UpdateOutcome::CompletionFailed:
            return "все блоки записаны, но маркер прошивки не записан" + because(reason) +
                   "; повторите обновление";
        // None is also the outcome a Result starts with, before anything has set it.
        case UpdateOutcome::None:
            return "прервано до начала обновления; прошивка не тронута";
        case UpdateOutcome::UpToDate:
            return "прошивка уже этой версии, пропущено; записать её снова: --reinstall";
        // These outcomes take their words from the common table; only the ending, that the update
        // did not begin, is added here. refusalText also arrives here when the image has no reason
        // of its own for the refusal.
        case UpdateOutcome::Unsigned:
        case UpdateOutcome::BadSignature:
        case UpdateOutcome::UntrustedKey:
        case UpdateOutcome::RevokedKey:
        case UpdateOutcome::OtherModel:
        case UpdateOutcome::OlderVersion:
            return Utf8(outcomeText(outcome)) + "; обновление не начато";
        // An outcome without a case above is told as a device that does not answer, so a new
        // UpdateOutcome needs its own case unless that is what it means. Error does not come this
        // way from runPrintedUpdate, which uses the exception's words.
        default:
            return unanswered(reason);
    }
}

// Which image the question is about, so that the answer is given for it: its version and signer
// where it is signed, and its whole SHA-256.
std::string imageWords(const UpdateImage& image, const std::string& sha256) {
    std::string words = "Образ: ";
    // The order matters: a known signer is named even if unsigned images were allowed, and the
    // origin is looked at only when neither applies.
    if (image.signer) {
        words += "версия " + image.version.value_or("?") + ", подписан ключом " + *image.signer;
    } else if (image.unsignedAllowed) {
        words += "без проверенной подписи (--allow-unsigned)";
    } else if (image.origin == "built-in") {
        words += "встроенный в программу";
    } else {
        words += "заглушка для имитатора";
    }
    // The line break lets runUpdate append its question directly and have it start on a new line.
    return words + ", SHA-256 " + sha256 + "\n";
}

bool answeredYes(const Environment& environment, const std::string& question) {
    // Flushed so that the prompt is visible before the read below blocks.
    environment.err << question << " [д/Н] " << std::flush;
    std::string answer;
    // At the end of input nobody has pressed Enter, so the line break after the prompt is written
    // here.
    if (!std::getline(environment.in, answer)) {
        environment.err << '\n';
        return false;
    }
    // The answer is compared whole, with no trimming or change of case: an empty line, or "да"
    // with a space after it, is a no.
    return answer == "д" || answer == "Д" || answer == "да" || answer == "Да" || answer == "y" ||
           answer == "Y" || answer == "yes";
}

std::string jsonSeconds(double seconds) {
    char text[32];
    // Three digits after the point, rounded: 12.3456 becomes "12.346". to_chars writes no
    // terminating zero, so the string is built from the two pointers.
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 3);
    return {text, written.ptr};
}

// What the user is told of an update the engine refused to start; the battery's words name
// what it read, and the option that lifts the refusal.
std::string refusalText(UpdateOutcome refusal, const PollReading& reading,
                        const UpdateImage& image) {
    const std::string least =
        "нужно не меньше " + std::to_string(static_cast<int>(LowBatteryMillivolts)) + " мВ";
    // An image refused in advance carries a more exact reason than the general words below. It is
    // used only if its outcome is the one being reported: a battery refusal still gets the
    // battery's words.
    if (image.refusal && image.refusal->outcome == refusal) {
        return image.refusal->reason + "; обновление не начато";
    }
    switch (refusal) {
        case UpdateOutcome::ImageRefused:
            return Utf8(PlaceholderRefusedLine);
        case UpdateOutcome::OlderVersion:
            if (const std::optional<std::string> why = olderImageReason(image, reading)) {
                const QString text = QString::fromStdString(*why);
                // The capital is made on a QString because a Cyrillic letter takes two bytes in
                // UTF-8, and changing the first byte alone would break it.
                return Utf8(text.left(1).toUpper() + text.mid(1)) +
                       ": чтобы записать его, задайте --allow-older; обновление не начато";
            }
            return endText(refusal, {});
        case UpdateOutcome::Unanswered:
            return unanswered(reading.markerRead);
        case UpdateOutcome::BatteryRefused:
            // checkBattery answers Low only when there is a battery reading, which is what allows
            // the dereference below. With no reading it answers Unread, and the other message
            // follows.
            if (checkBattery(reading) == BatteryCheck::Low) {
                return "батарея разряжена (" + std::to_string(reading.battery->shownMillivolts) +
                       " мВ, " + least + "): зарядите её или задайте --force; обновление не начато";
            }
            return "напряжение батареи не прочитано (" + least +
                   "): проверьте устройство или задайте --force; обновление не начато";
        default:
            return endText(refusal, {});
    }
}

// Returns one object without a line break; the caller adds it. An empty reason becomes null rather
// than an empty string, and the exit code is derived from the same outcome that is printed, so the
// two cannot disagree.
std::string jsonResult(const EndedUpdate& ended, const UpdateImage& image,
                       const std::string& imageSha256) {
    return "{\"device\":" + jsonString(ended.node) + ",\"serial\":" + jsonOrNull(ended.serial) +
           ",\"outcome\":" + jsonString(outcomeWord(ended.result.outcome)) + ",\"reason\":" +
           (ended.result.reason.empty() ? std::string("null") : jsonString(ended.result.reason)) +
           ",\"exit_code\":" + std::to_string(static_cast<int>(ended.result.code())) +
           ",\"seconds\":" + jsonSeconds(ended.seconds) +
           ",\"image_sha256\":" + jsonString(imageSha256) +
           ",\"image_version\":" + jsonOrNull(image.version) +
           ",\"signer_key\":" + jsonOrNull(image.signer) +
           ",\"image_unsigned\":" + (image.unsignedAllowed ? "true" : "false") + ",\"record_id\":" +
           jsonOr(ended.recordId, [](std::int64_t id) { return std::to_string(id); }) + "}";
}

void runPrintedUpdate(PrintedSession& session, const Environment& environment, EndedUpdate& ended) {
    // Taken outside the try, so that an update ended by an exception gets its duration too.
    const auto started = environment.now();
    try {
        const UpdateOutcome outcome = session.update(environment.stopRequested);
        const TransferResult& reason = session.updateFailureReason();
        // The text is the full sentence for the user; the reason is the bare transfer failure, for
        // JSON and the history.
        ended.result = {outcome, endText(outcome, reason), transferFailureText(reason)};
    } catch (const std::exception& error) {
        // runUpdate calls this as the body of a thread, where an escaping exception would
        // terminate the whole program and the other devices' updates with it.
        ended.result = {UpdateOutcome::Error, error.what(), error.what()};
    }
    ended.seconds = std::chrono::duration<double>(environment.now() - started).count();
    // Read after the try block, so an update that ended in an error also reports its record and
    // serial number.
    ended.recordId = session.recordId();
    ended.serial = session.serial();
}

// Builds the end from the open failure alone, as there is no session to ask. The history record is
// therefore written here directly, not through endRefused.
EndedUpdate unopenedEnd(const Environment& environment, const UpdateImage& image,
                        const std::string& node, OpenFailure failure) {
    const Unopened why = unopened(failure);
    EndedUpdate ended{.node = node, .serial = {}, .result = {why.outcome, why.text, why.text}};
    // Without a history the record id stays empty, which the JSON line shows as null.
    if (!environment.history) {
        return ended;
    }
    UpdateRecord record = recordFor(image, CommandLineFace);
    // recordFor is given only the image and the face, so the node has to be added before the
    // record is stored.
    record.device = node;
    const UpdateHistory::Written written =
        environment.history->addRefusal(record, ended.result.outcome, ended.result.reason);
    for (const QString& notice : written.notices) {
        environment.err << Utf8(notice) << '\n';
    }
    ended.recordId = written.id;
    return ended;
}

void endRefused(PrintedSession& session, Result result, EndedUpdate& ended) {
    // The refusal is recorded first, so that the id read next is that of this record. `result` is
    // moved only at the end because this call still reads it.
    session.recordRefusal(result.outcome, result.reason);
    ended.recordId = session.recordId();
    ended.serial = session.serial();
    ended.result = std::move(result);
}

}  // namespace virlok::cli
