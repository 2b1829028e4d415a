#pragma once

#include <QString>
#include <string>

namespace virlok {

// A file's path as the file system resolves it, whatever spelling named it: long names for
// 8.3 ones, the real drive behind a `subst` one, no `.` or `..`, and no `\\?\` prefix (a
// share's path begins with `\\`). When the file cannot be opened, its full path as given.
std::wstring finalPathOf(const std::wstring& path);

// The single-instance guard's name for an executable. Every spelling of its path gives the
// same name: its final path in upper case, as the file system compares names. The extension is
// left out, so that the console twin `X.com` and the desktop program `X.exe` beside it count as
// one program. Forward slashes and the length cap as instanceNameOf has them.
QString guardNameOf(const std::wstring& executablePath);

}  // namespace virlok
