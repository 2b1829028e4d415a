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
// window's: the first one is a command or an option of the command line's own. Everything
// else, Qt's own options included, goes to the window.
bool isCommandLine(const std::vector<std::string>& arguments);

// Throws VirlokError with a message for the user on arguments it does not take.
Options parseOptions(const std::vector<std::string>& arguments);

// The text of `--help`.
const char* helpText();

}  // namespace virlok::cli
