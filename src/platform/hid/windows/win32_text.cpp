/*
 * Converts between UTF-8 and UTF-16 in two passes: the first call, given no buffer, returns the
 * length needed, and the second fills a string of that size. A failed conversion gives an empty
 * string, which callers cannot tell from empty input.
 */
#include "platform/hid/windows/win32_text.h"

#include <windows.h>

#include <climits>

namespace virlok {

// Text too long for the system's int counts is nothing a device path or name can be.
std::string utf8FromWide(std::wstring_view text) {
    // The system call treats a length of 0 as an error, so empty text is answered here.
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int wideLength = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    // The length was passed explicitly, so the count includes no terminator and the string needs
    // no trimming.
    std::string converted(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), wideLength, converted.data(), length, nullptr,
                        nullptr);
    return converted;
}

std::wstring wideFromUtf8(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int narrowLength = static_cast<int>(text.size());
    // Counts UTF-16 units, not characters: a four-byte UTF-8 sequence becomes two.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), narrowLength, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring converted(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), narrowLength, converted.data(), length);
    return converted;
}

}  // namespace virlok
