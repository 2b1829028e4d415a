/*
 * Turns the different spellings of an executable's path into one name for the instance guard. The
 * path is resolved through an open handle, or by text alone when the file cannot be opened or its
 * name cannot be read; then the extension is dropped, the rest put in upper case and passed to
 * instanceNameOf.
 */
#include "platform/windows/executable_identity.h"

#include <windows.h>

#include <string_view>

#include "platform/instance_guard.h"
#include "platform/windows/unique_handle.h"

namespace virlok {

namespace {

std::wstring fullPathOf(const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            return path;
        }
        // On success the length leaves out the terminating null, so it is below the buffer's size;
        // otherwise it is the size needed, null included. A 299-character path first gives 300,
        // and the second pass with 300 characters of room returns 299.
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

std::wstring withoutLongPrefix(std::wstring path) {
    constexpr std::wstring_view Share = L"\\\\?\\UNC\\";
    constexpr std::wstring_view Local = L"\\\\?\\";
    // The share prefix is tested first because it begins with the local one:
    // `\\?\UNC\server\share` becomes `\\server\share`, not `UNC\server\share`.
    if (path.starts_with(Share)) {
        return L"\\\\" + path.substr(Share.size());
    }
    if (path.starts_with(Local)) {
        return path.substr(Local.size());
    }
    return path;
}

// Upper case without the user's language: a Turkish user's "i" must not name another object.
std::wstring upperCase(const std::wstring& text) {
    // LCMapStringEx fails on a length of zero, so empty text never reaches it.
    if (text.empty()) {
        return text;
    }
    const int size = static_cast<int>(text.size());
    const int needed = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(), size,
                                     nullptr, 0, nullptr, nullptr, 0);
    if (needed <= 0) {
        return text;
    }
    std::wstring upper(static_cast<std::size_t>(needed), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(), size, upper.data(), needed,
                  nullptr, nullptr, 0);
    return upper;
}

std::wstring withoutExtension(const std::wstring& path) {
    const std::size_t name = path.find_last_of(L"\\/");
    const std::size_t dot = path.find_last_of(L'.');
    // A dot before the last separator belongs to a directory: `C:\v1.2\tool` stays whole, while
    // `C:\v1.2\tool.exe` loses `.exe`.
    if (dot == std::wstring::npos || (name != std::wstring::npos && dot < name)) {
        return path;
    }
    return path.substr(0, dot);
}

}  // namespace

std::wstring finalPathOf(const std::wstring& path) {
    // Only the name is asked for: no access to the contents, and no share refused to the
    // program that runs from the file.
    const UniqueHandle file(CreateFileW(path.c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return fullPathOf(path);
    }
    std::wstring resolved(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(file.get(), resolved.data(),
                                                       static_cast<DWORD>(resolved.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            return fullPathOf(path);
        }
        if (length < resolved.size()) {
            resolved.resize(length);
            return withoutLongPrefix(resolved);
        }
        // As in fullPathOf, a length that does not fit already counts the null.
        resolved.resize(length);
    }
}

QString guardNameOf(const std::wstring& executablePath) {
    return instanceNameOf(
        QString::fromStdWString(upperCase(withoutExtension(finalPathOf(executablePath)))));
}

}  // namespace virlok
