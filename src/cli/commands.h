#pragma once

// The commands behind runCommandLine, on the devices it found.

#include <QString>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/options.h"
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
              std::vector<FoundDevice>& devices, std::span<const std::uint8_t> image);

// What the user is told about a device that could not be opened, and the exit code for it.
std::string openFailureText(OpenFailure failure);
int openFailureCode(OpenFailure failure);
std::string Utf8(const QString& text);

}  // namespace virlok::cli
