#pragma once

// The commands behind runCommandLine, on the devices it found.

#include <QString>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/options.h"
#include "engine/update_image.h"
#include "engine/update_outcome.h"
#include "platform/hid/hid_backend.h"

namespace virlok::cli {

// A Вирлок-18 the system lists, opened when it could be.
struct FoundDevice {
    HidDeviceInfo info;
    std::unique_ptr<FeatureDevice> connection;
    OpenFailure failure = OpenFailure::None;
};

// Each runs on the devices the backend found; the backend reads their input reports.
ExitCode runList(const Options& options, const Environment& environment, HidBackend& backend,
                 std::vector<FoundDevice>& devices);
ExitCode runStatus(const Options& options, const Environment& environment, HidBackend& backend,
                   std::vector<FoundDevice>& devices);
ExitCode runUpdate(const Options& options, const Environment& environment, HidBackend& backend,
                   std::vector<FoundDevice>& devices, UpdateImage image);
// `update --watch`: a station, which updates every device attached now and every one that
// arrives, once a plug-in, until a stop signal. It waits by the environment's sleep,
// StationWaitMs at a time: an ended update is told after one such wait at most, and the devices
// are listed again every StationWaitsPerScan waits.
ExitCode runStation(const Options& options, const Environment& environment, HidBackend& backend,
                    UpdateImage image);
inline constexpr int StationWaitMs = 20;
inline constexpr int StationWaitsPerScan = 5;
// Touches no device and takes no lock: the history may be read while another update runs.
ExitCode runHistory(const Options& options, const Environment& environment);
// `history --forward`: the pending records to the central store now; 0 when none is left.
ExitCode runForward(const Environment& environment);
// `history --central`: the central store's records, with the login role's rights.
ExitCode runCentralHistory(const Options& options, const Environment& environment);
// `central-schema`: the central store's schema, for an administrator to run.
ExitCode runCentralSchema(const Environment& environment);
// How many records wait for the central store, on standard error, where one is configured and
// some wait.
void printWaiting(const Environment& environment);

// Records as `history` shows them: a table (the station first for central ones), or with
// `--json` a line each; `noneText` on standard error where there are none.
void printRecords(const Options& options, const Environment& environment,
                  const std::vector<UpdateRecord>& records, const std::string& noneText);

// What the command line makes of a device it could not open: the words for the user, and the
// outcome whose word and exit code the command gives.
struct Unopened {
    std::string text;
    UpdateOutcome outcome;
};
Unopened unopened(OpenFailure failure);
std::string Utf8(const QString& text);

}  // namespace virlok::cli
