#pragma once

#include <windows.h>

namespace virlok {

// One program per device: the device keeps its request buffer between commands, so two
// programs exchanging feature reports at once corrupt each other's work. Windows opens a
// handle only when its access is allowed by the share mode of every handle already open and
// its own share mode allows theirs, whichever came first.
//
// The transfer handle asks to read and write and lets others only read: another program's
// transfer handle, which asks to write, fails with a sharing violation (OpenFailure::Busy),
// and so does a second one of this program; a handle that may already write keeps ours out
// the same way. The input-report reader asks only to read and lets others read and write, so
// it opens beside this program's transfer handle, before or after it.
//
// Feature requests pass through a handle of any access, so this keeps out only programs that
// ask to write, as every instance of this one does; nothing on the handle can stop one that
// asks for less.
inline constexpr DWORD TransferAccess = GENERIC_READ | GENERIC_WRITE;
inline constexpr DWORD TransferShareMode = FILE_SHARE_READ;

inline constexpr DWORD ReaderAccess = GENERIC_READ;
inline constexpr DWORD ReaderShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Asking for no access reads attributes and strings past every share mode, the transfer
// handle's included, and opens devices the system holds for itself (keyboards, mice).
inline constexpr DWORD QueryAccess = 0;
inline constexpr DWORD QueryShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace virlok
