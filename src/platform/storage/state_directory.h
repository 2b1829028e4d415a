#pragma once

#include <filesystem>
#include <string>

namespace virlok {

// Where this user's lasting data lives ("virlok-updater" in the platform's per-user state
// directory: $XDG_STATE_HOME, else ~/.local/state; %LOCALAPPDATA% on Windows), made private to
// the user when it is missing. Throws VirlokError, naming the directory, when it cannot be made
// or is not the user's alone: a symlink in its place (never followed), a directory another
// user owns, or one that others may write to, where anyone who may would choose what the
// program reads and writes.
std::filesystem::path userStateDirectory();

// Makes `file` empty and readable by the user alone, unless it is there already: a database
// then keeps that mode, and so do the journal files made beside it. Throws VirlokError,
// naming the file, when it cannot be made or what is there fails checkPrivateFile.
void ensurePrivateFile(const std::filesystem::path& file);

// Throws VirlokError, naming the file, unless `file` is missing or a regular file of the
// user's own that no other user may write to; a symlink in its place is never followed.
void checkPrivateFile(const std::filesystem::path& file);

// `file` with the directories above it resolved to what they name, the file itself left as
// it is: SQLite's open that follows no symlink refuses one anywhere on the path, and only the
// file's own place is this program's to judge (a home reached through a symlink is the
// system's choice).
std::filesystem::path withDirectoriesResolved(const std::filesystem::path& file);

// A path as UTF-8, on every platform: what SQLite takes and what the program prints.
inline std::string utf8Path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace virlok
