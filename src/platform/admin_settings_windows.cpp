#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <windows.h>

#include "platform/admin_settings.h"
#include "platform/error.h"

namespace virlok {

namespace {

// What lets an account change a file or what a folder holds, or take it over.
constexpr ACCESS_MASK WriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                    FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                    WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The accounts that stand for the machine's administration: Administrators, SYSTEM, and the
// installer service that owns the system's own files.
bool isAdministration(PSID sid) {
    if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
        IsWellKnownSid(sid, WinLocalSystemSid)) {
        return true;
    }
    static constexpr wchar_t TrustedInstaller[] =
        L"S-1-5-80-956008885-3418522649-1831038044-1850292015-3154536767";
    PSID installer = nullptr;
    if (!ConvertStringSidToSidW(TrustedInstaller, &installer)) {
        return false;
    }
    const bool same = EqualSid(sid, installer) != FALSE;
    LocalFree(installer);
    return same;
}

// An entry that lets an account other than the administration write; entries that only pass
// down to what is made inside later do not apply to the object itself.
bool othersMayWrite(PACL acl) {
    for (DWORD index = 0; index < acl->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(acl, index, &entry)) {
            return true;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0 ||
            header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            continue;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & WriteRights) != 0 &&
            !isAdministration(reinterpret_cast<PSID>(&allowed->SidStart))) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::filesystem::path adminSettingsDirectory() {
    PWSTR folder = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder))) {
        CoTaskMemFree(folder);
        throw VirlokError("Не найден общий каталог программ (ProgramData)");
    }
    const std::filesystem::path directory = std::filesystem::path(folder) / L"virlok-updater";
    CoTaskMemFree(folder);
    return directory;
}

std::optional<std::string> notAdministratorsOnly(const std::filesystem::path& path) {
    PSID owner = nullptr;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetNamedSecurityInfoW(
        path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        &owner, nullptr, &acl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        return "не открывается (код " + std::to_string(error) + ")";
    }
    std::optional<std::string> why;
    if (owner == nullptr || !isAdministration(owner)) {
        why = "владелец не Administrators и не SYSTEM";
    } else if (acl == nullptr) {
        why = "запись разрешена всем (нет списка доступа)";
    } else if (othersMayWrite(acl)) {
        why = "запись разрешена не только администраторам";
    }
    LocalFree(descriptor);
    return why;
}

}  // namespace virlok
