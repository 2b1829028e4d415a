#pragma once

#include <windows.h>

// mingw-w64's hid headers declare hid.dll's functions without C linkage, so a C++ program
// would look for mangled names the DLL does not export. They also need windows.h first.
extern "C" {
#include <hidsdi.h>
}
