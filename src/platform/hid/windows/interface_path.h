#pragma once

#include <string>
#include <string_view>

namespace virlok {

// An interface path as a key: the object manager ignores case in names, and the system spells
// one path in lower case when it lists it and in upper case when it announces it. Instance IDs,
// and so interface paths, are ASCII.
inline std::wstring interfacePathKey(std::wstring_view path) {
    std::wstring key(path);
    for (wchar_t& c : key) {
        if (c >= L'a' && c <= L'z') {
            c = static_cast<wchar_t>(c - L'a' + L'A');
        }
    }
    return key;
}

}  // namespace virlok
