#pragma once

#include <string>
#include <string_view>

namespace virlok {

// The program's strings are UTF-8; Windows names devices and products in UTF-16.
std::string utf8FromWide(std::wstring_view text);
std::wstring wideFromUtf8(std::string_view text);

}  // namespace virlok
