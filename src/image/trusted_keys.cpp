/*
 * Gathers the keys an image may be signed with and the key IDs that are revoked. loadTrust starts
 * from the program's own lists and adds the administrator's key directory and revocation file
 * where they are present. A file that cannot be used leaves a line in Trust::notes and loading
 * goes on, while a malformed built-in key throws. readSmallTextFile does the bounded reading for
 * both kinds of file and is open to other callers.
 */
#include "image/trusted_keys.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/admin_settings.h"
#include "platform/error.h"
#include "platform/storage/state_directory.h"

namespace virlok {

namespace {

// A `.pub` file is two short lines; a revocation list of thousands of IDs still fits.
constexpr std::size_t KeyFileLimit = 4096;
constexpr std::size_t RevokedFileLimit = 1024 * 1024;

// Looks at the entry itself, not at a link's target. A dangling link therefore counts as present
// and leads to a note from the reader, while a path that is simply absent is passed over in
// silence.
bool present(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() !=
           std::filesystem::file_type::not_found;
}

std::string blanksTrimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

void readKeysDirectory(const std::filesystem::path& directory, Trust& trust) {
    const std::string shown = utf8Path(directory);
    // The directory is judged before its files: whoever can write to it could add a key, so one
    // that is not the administrators' alone contributes no keys. The files are then judged one by
    // one in the same way.
    if (const std::optional<std::string> why = notAdministratorsOnly(directory)) {
        trust.notes.push_back("Каталог доверенных ключей " + shown + " пропущен: " + *why);
        return;
    }
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // The error_code forms keep a failing directory from throwing. A failure halfway ends the loop
    // and is noted, and the files found before it are still used.
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().extension() == ".pub") {
            files.push_back(entry->path());
        }
    }
    if (error) {
        trust.notes.push_back("Каталог доверенных ключей " + shown +
                              " не читается: " + error.message());
    }
    // A directory is listed in no particular order; sorting makes the order of keys and notes the
    // same at each start.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        const std::string name = utf8Path(file);
        if (const std::optional<std::string> why = notAdministratorsOnly(file)) {
            trust.notes.push_back("Файл ключа " + name + " пропущен: " + *why);
            continue;
        }
        // One bad key file costs just itself: the error becomes a note and the next file is tried.
        try {
            trust.keys.push_back(
                {.key = parsePublicKey(readSmallTextFile(file, KeyFileLimit)), .origin = name});
        } catch (const VirlokError& failure) {
            trust.notes.push_back("Файл ключа " + name + " пропущен: " + failure.what());
        }
    }
}

void readRevokedFile(const std::filesystem::path& file, Trust& trust) {
    const std::string name = utf8Path(file);
    std::string text;
    try {
        text = readSmallTextFile(file, RevokedFileLimit);
    } catch (const VirlokError& failure) {
        // Revocations that cannot be read cannot be honoured: said, never passed over quietly.
        trust.notes.push_back("Список отозванных ключей " + name +
                              " не прочитан: " + failure.what());
        return;
    }
    // Unlike a key file, a list that others may change is still used: its entries can take trust
    // away from a key but cannot give any.
    if (const std::optional<std::string> why = notAdministratorsOnly(file)) {
        trust.notes.push_back("Список отозванных ключей " + name +
                              " может изменить не только администратор (" + *why +
                              "); он прочитан всё равно");
    }
    std::size_t number = 0;
    std::size_t start = 0;
    // `end` is the next line end or the end of the text, and `start` moves one past it, so the
    // loop ends even without a final line end. For "A1\n" it runs twice, over "A1" and over an
    // empty line, which is skipped. Blank and comment lines are counted, so the number in a note
    // matches the file's own lines.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        ++number;
        std::string_view line = std::string_view(text).substr(start, end - start);
        // Without a '#', find gives npos and the whole line is kept. "  201 # lost" comes down to
        // "201" once trimmed, and trimming also drops the '\r' of a Windows line end.
        line = line.substr(0, line.find('#'));
        const std::string id = blanksTrimmed(line);
        if (!id.empty()) {
            if (const std::optional<KeyId> revoked = keyIdOfText(id)) {
                trust.revoked.push_back(*revoked);
            } else {
                trust.notes.push_back("Строка " + std::to_string(number) + " списка " + name +
                                      " — не ID ключа: " + id);
            }
        }
        start = end + 1;
    }
}

}  // namespace

std::filesystem::path systemTrustedKeysDirectory() {
    return adminSettingsDirectory() / "trusted-keys";
}

std::filesystem::path systemRevokedKeysFile() {
    return adminSettingsDirectory() / "revoked-keys";
}

// Goes through char8_t because a path made from plain char is read in the system's own narrow
// encoding, which on Windows need not be UTF-8.
std::filesystem::path pathOfUtf8(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

bool Trust::isRevoked(const KeyId& id) const {
    return std::find(revoked.begin(), revoked.end(), id) != revoked.end();
}

std::string readSmallTextFile(const std::filesystem::path& path, std::size_t limit) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // Tested before `error`, which a missing file may set as well; the other way round it would be
    // reported as one that does not open.
    if (status.type() == std::filesystem::file_type::not_found) {
        throw VirlokError("файл не найден");
    }
    if (error) {
        throw VirlokError("файл не открывается", error.message());
    }
    // Checked before opening, since opening a pipe could wait for a writer. status() follows
    // links, so a link to a regular file is accepted.
    if (status.type() != std::filesystem::file_type::regular) {
        throw VirlokError("не обычный файл");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw VirlokError("файл не открывается для чтения");
    }
    std::string text;
    // Asks for one byte more than allowed, to tell a full file from one too large: with a limit of
    // 4096, a file of 4096 bytes passes and a longer one yields 4097 and is refused. Reaching the
    // end early sets the stream's fail bit but not its bad bit, so bad() is what is tested.
    text.resize(limit + 1);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.bad()) {
        throw VirlokError("файл не читается");
    }
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > limit) {
        throw VirlokError("файл больше " + std::to_string(limit) + " байт");
    }
    return text;
}

Trust loadTrust(const TrustSources& sources) {
    Trust trust;
    // Built-in keys go in first, so they come before the directory's keys wherever Trust::keys is
    // walked in order.
    for (const std::string& text : sources.builtInKeys) {
        trust.keys.push_back({.key = parsePublicKey(text), .origin = "встроен в программу"});
    }
    for (const std::string& text : sources.builtInRevoked) {
        if (const std::optional<KeyId> id = keyIdOfText(text)) {
            trust.revoked.push_back(*id);
        }
    }
    if (sources.keysDirectory && present(*sources.keysDirectory)) {
        readKeysDirectory(*sources.keysDirectory, trust);
    }
    if (sources.revokedFile && present(*sources.revokedFile)) {
        readRevokedFile(*sources.revokedFile, trust);
    }
    return trust;
}

}  // namespace virlok
