#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "engine/status_monitor.h"
#include "engine/update_image.h"
#include "engine/update_outcome.h"
#include "protocol/exchange.h"

namespace virlok::cli {

struct Result {
    UpdateOutcome outcome = UpdateOutcome::None;
    // For the user.
    std::string text;
    // For `--json` and the history: why, where a transfer failed or the command refused.
    std::string reason = {};

    ExitCode code() const { return exitCodeOf(outcome); }
};

// One device's update as it ended, for its line and its JSON object.
struct EndedUpdate {
    std::string node;
    std::optional<std::string> serial = {};
    Result result = {};
    double seconds = 0;
    std::optional<std::int64_t> recordId = {};
};

class PrintedSession;

// Runs the session's update on the calling thread until it ends or `environment` asks it to
// stop; its end, time, record and serial number go to `ended`. An error of the program ends only
// this update.
void runPrintedUpdate(PrintedSession& session, const Environment& environment, EndedUpdate& ended);
// A device the command could not open, as it ended: said, and recorded without a serial number
// (none without a history). Nothing was sent to it.
EndedUpdate unopenedEnd(const Environment& environment, const UpdateImage& image,
                        const std::string& node, OpenFailure failure);
// A start refused (by the engine, or declined by the user) before anything was sent: recorded
// in the session's history, and `ended` says it.
void endRefused(PrintedSession& session, Result result, EndedUpdate& ended);

// What the user is told of an update that ran, where a transfer failed why.
std::string endText(UpdateOutcome outcome, const TransferResult& reason);
// What the user is told of an update the engine refused to start; the battery's words name
// what it read, and the option that lifts the refusal.
std::string refusalText(UpdateOutcome refusal, const PollReading& reading,
                        const UpdateImage& image);
// Which image a question is about, so that the answer is given for it: its version and signer
// where it is signed, and its whole SHA-256; a line.
std::string imageWords(const UpdateImage& image, const std::string& sha256);
// Asks the question on standard error; true for a yes. No answer (the input ended) is a no.
bool answeredYes(const Environment& environment, const std::string& question);
// Seconds to the millisecond with a decimal point whatever the locale: the application object
// takes the user's, and a Russian one would print a comma that no JSON reader takes.
std::string jsonSeconds(double seconds);
// The update's `--json` line, as docs/json/update.schema.json gives it.
std::string jsonResult(const EndedUpdate& ended, const UpdateImage& image,
                       const std::string& imageSha256);

}  // namespace virlok::cli
