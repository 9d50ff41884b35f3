// The Windows headers the platform layer's declarations rest on when building
// for Windows, included in one place and in one order.
//
// The platform layer declares its own functions and constants in namespace plat
// under the system's names (plat::CreateEvent, plat::WAIT_TIMEOUT, ...). Several
// of those names are macros in the Windows headers (CreateEvent expands to
// CreateEventA, WAIT_TIMEOUT to 258L), which would rewrite the declarations and
// every qualified use. They are undefined here; code that calls the system
// directly uses the explicit A/W names and the plat:: constants.
#pragma once

#ifndef _WIN32
#error "win32_headers.h is for Windows builds only"
#endif

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

// clang-format off
#include <windows.h>
#include <ole2.h>
#include <oaidl.h>
#include <ocidl.h>
#include <olectl.h>
#include <shlobj.h>
// clang-format on

// Function names that are A/W macros.
#undef CreateDirectory
#undef CreateEvent
#undef DeleteFile
#undef DispatchMessage
#undef GetFileAttributes
#undef GetModuleFileName
#undef GetPrivateProfileInt
#undef GetWindowsDirectory
#undef LoadLibrary
#undef MessageBox
#undef PeekMessage
#undef PostThreadMessage
#undef RegDeleteTree
#undef WritePrivateProfileString

// Constants the platform layer declares as typed constants of its own.
#undef INFINITE
#undef WAIT_OBJECT_0
#undef WAIT_TIMEOUT
#undef WAIT_FAILED
#undef MAXIMUM_WAIT_OBJECTS
#undef STILL_ACTIVE
#undef QS_ALLINPUT
#undef GENERIC_READ
#undef GENERIC_WRITE
#undef FILE_SHARE_READ
#undef FILE_SHARE_WRITE
#undef CREATE_NEW
#undef CREATE_ALWAYS
#undef OPEN_EXISTING
#undef OPEN_ALWAYS
#undef TRUNCATE_EXISTING
#undef FILE_ATTRIBUTE_DIRECTORY
#undef FILE_ATTRIBUTE_NORMAL
#undef INVALID_FILE_ATTRIBUTES
#undef FILE_BEGIN
#undef FILE_CURRENT
#undef FILE_END
#undef REG_NONE
#undef REG_SZ
#undef REG_EXPAND_SZ
#undef REG_BINARY
#undef REG_DWORD
#undef MB_OK
#undef MB_ICONERROR

// The RPC headers define "small" as a type, which collides with ordinary
// identifiers. (Windows headers that need it are included before this one.)
#undef small
