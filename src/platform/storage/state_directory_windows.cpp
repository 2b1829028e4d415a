#include <shlobj.h>
#include <windows.h>

#include <system_error>

#include "platform/error.h"
#include "platform/storage/state_directory.h"

namespace virlok {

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
    return directory;
}

void createPrivateFile(const std::filesystem::path&) {}

}  // namespace virlok
