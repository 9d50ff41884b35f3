// Loading libraries and finding their exports.
#pragma once

#include <string>

#include "platform/paths.h"

namespace plat {

// The platform's file name for a sibling library named the Windows way:
// "vorl.dll" -> "libvorl.so", "zmod.dll" -> "libzmod.so" (any case). Other names
// are returned unchanged. The one place that knows the sibling file names.
std::string PlatformLibraryName(std::string_view windowsName);

// Loads by path (contains a separator: that file, with its last component mapped
// by PlatformLibraryName) or by name (searched in the host executable's folder,
// then <prefix>/windows/system32, then the system's library search path; on
// Windows the system's places in its order but never the current directory, so
// a library left in the host's working folder does not run in the host). The
// altered search path is the default here: a library's own folder serves its
// dependencies through its run path. Null on failure.
HMODULE LoadLibrary(const char* pathOrName);
void* GetProcAddress(HMODULE module, const char* name);
bool FreeLibrary(HMODULE module);
// The loader's reason for the last LoadLibrary of this thread that failed
// (dlerror; on Windows the system's text for GetLastError), for messages.
std::string LoaderErrorText();

}  // namespace plat
