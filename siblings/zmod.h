// Stand-in for the XML download module ("zmod.dll", here libzmod.so). It fetches
// list files from a source base URL (settings under HKEY_CLASSES_ROOT\zelvo\XMLFactory,
// see settings.h) with libcurl and hands over their decompressed text.
//
// Exports (plain C):
//   const char* GX(const char* fileName, int reserved);
//       Downloads <source>/<fileName>; a body that starts with the gzip magic is
//       decompressed (every member, CRC-checked), any other body is handed over
//       as it is. Returns the NUL-terminated text, or null when the name is null
//       or empty, the download fails, the server answers anything but 200, the
//       body is empty or its gzip data is damaged. The text belongs to the module
//       and stays valid until the same thread's next GX call (or until the module
//       is unloaded). `reserved` is ignored.
//   void FX(void), void GLM(void): do nothing.
#pragma once
