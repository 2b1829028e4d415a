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
#include "platform/hid/hid_backend.h"

namespace virlok::cli {

// A Вирлок-18 the system lists, opened when it could be.
struct FoundDevice {
    HidDeviceInfo info;
    std::unique_ptr<FeatureDevice> connection;
    OpenFailure failure = OpenFailure::None;
};

// Each runs on the devices the backend found; the backend reads their input reports.
int runList(const Options& options, const Environment& environment, HidBackend& backend,
            std::vector<FoundDevice>& devices);
int runStatus(const Options& options, const Environment& environment, HidBackend& backend,
              std::vector<FoundDevice>& devices);
int runUpdate(const Options& options, const Environment& environment, HidBackend& backend,
              std::vector<FoundDevice>& devices, UpdateImage image);
// Touches no device and takes no lock: the history may be read while another update runs.
int runHistory(const Options& options, const Environment& environment);

// What the command line makes of a device it could not open: the words for the user, the exit
// code, and the error of the JSON output.
struct Unopened {
    std::string text;
    int code;
    const char* json;
};
Unopened unopened(OpenFailure failure);
std::string Utf8(const QString& text);

}  // namespace virlok::cli
