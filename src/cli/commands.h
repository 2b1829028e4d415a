#pragma once

// The commands behind RunCommandLine, on the devices it found.

#include <QString>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/options.h"
#include "platform/hid_backend.h"

namespace virlok::cli {

// A Вирлок-18 the system lists, opened when it could be.
struct FoundDevice {
    HidDeviceInfo info;
    std::unique_ptr<HidConnection> connection;
    OpenFailure failure = OpenFailure::None;
};

int RunList(const Options& options, const Environment& environment,
            std::vector<FoundDevice>& devices);
int RunStatus(const Options& options, const Environment& environment,
              std::vector<FoundDevice>& devices);
int RunUpdate(const Options& options, const Environment& environment,
              std::vector<FoundDevice>& devices, std::span<const std::uint8_t> image);

// What the user is told about a device that could not be opened, and the exit code for it.
std::string OpenFailureText(OpenFailure failure);
int OpenFailureCode(OpenFailure failure);
std::string Utf8(const QString& text);

}  // namespace virlok::cli
