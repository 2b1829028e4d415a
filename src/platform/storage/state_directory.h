#pragma once

#include <filesystem>
#include <string>

namespace virlok {

// Where this user's lasting data lives ("virlok-updater" in the platform's per-user state
// directory: $XDG_STATE_HOME, else ~/.local/state; %LOCALAPPDATA% on Windows), made private to
// the user when it is missing. Throws VirlokError, naming the directory, when it cannot be made.
std::filesystem::path userStateDirectory();

// Makes `file` empty and readable by the user alone, unless it is there already: a database
// then keeps that mode, and so do the journal files made beside it.
void createPrivateFile(const std::filesystem::path& file);

// A path as UTF-8, on every platform: what SQLite takes and what the program prints.
inline std::string utf8Path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace virlok
