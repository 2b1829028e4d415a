#pragma once

#include <optional>
#include <string>
#include <vector>

namespace virlok::cli {

enum class Command { Help, Version, List, Status, Update };

struct Options {
    Command command = Command::Help;
    std::optional<std::string> device;
    std::optional<std::string> image;
    bool json = false;
    bool yes = false;
    bool force = false;
    bool all = false;
};

// Whether the arguments (program name excluded) are the command line's rather than the
// window's: the first one is a command, an option of the command line's own, or any other word
// (a mistyped command, which the command line refuses). Options of Qt's and the window's own
// `--image` go to the window.
bool isCommandLine(const std::vector<std::string>& arguments);

// Throws VirlokError with a message for the user on arguments it does not take.
Options parseOptions(const std::vector<std::string>& arguments);

// The text of `--help`, with the executable's name in its examples.
std::string helpText(const std::string& program);

}  // namespace virlok::cli
