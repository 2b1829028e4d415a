#include <shlobj.h>
#include <windows.h>

#include <system_error>

#include "platform/error.h"
#include "platform/storage/state_directory.h"

namespace virlok {

namespace {

// A symlink or a junction in the history's place is never followed: whoever made it would
// choose where the records go.
bool isReparsePoint(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

// The local application data folder is the user's own: its access list already keeps other
// users out, so what is made inside it needs nothing of its own.
std::filesystem::path userStateDirectory() {
    PWSTR folder = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder))) {
        CoTaskMemFree(folder);
        throw VirlokError("Не найден каталог данных пользователя (LocalAppData)");
    }
    const std::filesystem::path directory = std::filesystem::path(folder) / L"virlok-updater";
    CoTaskMemFree(folder);
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        throw VirlokError("Не создаётся каталог " + utf8Path(directory), error.message());
    }
    const DWORD attributes = GetFileAttributesW(directory.c_str());
    if (isReparsePoint(attributes)) {
        throw VirlokError("Каталог истории обновлений " + utf8Path(directory) +
                          " не используется: это символическая ссылка");
    }
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        throw VirlokError("Не каталог: " + utf8Path(directory));
    }
    return directory;
}

void checkPrivateFile(const std::filesystem::path& file) {
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    const std::string refused = "Файл истории обновлений " + utf8Path(file) + " не используется: ";
    if (isReparsePoint(attributes)) {
        throw VirlokError(refused + "это символическая ссылка");
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw VirlokError(refused + "это не обычный файл");
    }
}

// SQLite makes the file; the folder's access list is the file's.
void ensurePrivateFile(const std::filesystem::path& file) {
    checkPrivateFile(file);
}

// SQLite refuses symlinks on the way only in its Unix files: on Windows the path goes as it is.
std::filesystem::path withDirectoriesResolved(const std::filesystem::path& file) {
    return file;
}

}  // namespace virlok
