// The calling convention of the sibling libraries' exports ("vorl.dll",
// "zmod.dll"): the C convention of the platform (__cdecl on 32-bit Windows).
// The fetchers call the exports through pointers of this convention and the
// stand-ins define them with it, so both sides are written from this header.
#pragma once

#ifdef _WIN32
#define KIV_SIBLING_CALL __cdecl
#else
#define KIV_SIBLING_CALL
#endif
