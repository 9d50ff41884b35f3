// Stand-in for the XML download module ("zmod.dll", here libzmod.so). It fetches
// list files from a source base URL (settings under HKEY_CLASSES_ROOT\zelvo\XMLFactory,
// see settings.h) with libcurl (on Windows: WinHTTP, file URLs read directly) and
// hands over their decompressed text.
//
// Exports (plain C names, the calling convention of fetch/sibling_abi.h, declared
// at the end of this header):
//   const char* GX(const char* fileName, int reserved);
//       Downloads <source>/<fileName>; a body that starts with the gzip magic is
//       decompressed (every member, CRC-checked), any other body is handed over
//       as it is. Returns the NUL-terminated text, or null when the name is null,
//       empty or not a bare file name (it contains '/', '\' or ".."), the
//       download fails or takes longer than its total deadline, the server
//       answers anything but 200, the body is empty or its gzip data is damaged,
//       or a stop request is in force (StopGX). The text belongs to the module
//       and stays valid until the same thread's next GX call (or until the module
//       is unloaded). `reserved` is ignored.
//   void StopGX(int stop);
//       stop != 0 adds a stop request, stop == 0 takes one back. While any
//       request is in force, every running GX call ends within about 0.4 s
//       (host-name resolution included) and returns null, and new GX calls
//       return null at once. The requests are counted for the whole module, so
//       a caller takes back exactly the requests it added; the channel-list
//       library adds one when it stops and takes it back before it unloads the
//       module. A module without this export cannot be stopped: GX then runs
//       until it ends by itself (at the latest at its total deadline).
//   void FX(void), void GLM(void): do nothing.
#pragma once

#include "standins/export.h"

SIB_EXPORT const char* KIV_SIBLING_CALL GX(const char* fileName, int reserved);
SIB_EXPORT void KIV_SIBLING_CALL StopGX(int stop);
SIB_EXPORT void KIV_SIBLING_CALL FX();
SIB_EXPORT void KIV_SIBLING_CALL GLM();
