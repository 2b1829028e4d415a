#pragma once

#include <windows.h>
// Uses windows.h's types, so it comes after it.
#include <setupapi.h>

#include <memory>
#include <type_traits>

#include "platform/hid/windows/hid_dll.h"

namespace virlok {

// Hands an owned Win32 object back to the system with the function that releases its kind.
template <auto Release>
struct Win32Release {
    void operator()(auto object) const { Release(object); }
};

// A Win32 object of pointer type, released when its owner goes; null is none. Kernel handles
// have UniqueHandle (platform/windows/unique_handle.h) instead.
template <typename Object, auto Release>
using UniqueWin32 = std::unique_ptr<std::remove_pointer_t<Object>, Win32Release<Release>>;

// SetupDiGetClassDevsW fails with INVALID_HANDLE_VALUE, which must not reach the owner.
using UniqueDeviceInfoList = UniqueWin32<HDEVINFO, &SetupDiDestroyDeviceInfoList>;
using UniqueDeviceNotification = UniqueWin32<HDEVNOTIFY, &UnregisterDeviceNotification>;
using UniqueWindow = UniqueWin32<HWND, &DestroyWindow>;
using UniquePreparsedData = UniqueWin32<PHIDP_PREPARSED_DATA, &HidD_FreePreparsedData>;

}  // namespace virlok
