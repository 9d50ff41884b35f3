// The prefix, the system's folders and module paths.
//
// The rest of the library works with paths in the system's form, with backslash
// separators, exactly as the Windows side has them ("...\\Zelvo\\CLCache"). This
// layer converts at the edge: a backslash becomes '/', except a trail byte of a
// double-byte character of the ANSI code page; forward slashes pass unchanged.
// Paths handed out (executable, module, folders) come back in the system's form.
//
// The prefix is one directory that stands for the machine's Windows-side state:
//   <prefix>/windows            the Windows directory (INI files without a folder)
//   <prefix>/windows/system32   searched when a library is loaded by name
//   <prefix>/registry.reg       the registry store
//   <prefix>/appdata/roaming    the roaming application-data folder
//   <prefix>/system.ini         [system] acp=N fixes the ANSI code page;
//                               appdata=0 makes the application-data folder unknown
// Default: $XDG_CONFIG_HOME/kivchannellist (or ~/.config/kivchannellist, the
// home folder taken from the password database when HOME is unset); the
// environment variable KIV_PREFIX overrides it. The prefix is used only when it
// is a folder of the process's user that no one else may write to; otherwise
// the registry reads empty, writes fail and the folders below are unknown
// (PrefixProblem says why).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

using HMODULE = void*;

std::string ToNativePath(std::string_view systemPath);
std::string FromNativePath(std::string_view nativePath);

// Native path of the prefix, created on first use ("" when no home folder is
// known). For messages; whether it is used, PrefixProblem says. Tests and the
// offline tools switch it with SetPrefixForTesting
// (platform/testing/path_overrides.h).
std::string PrefixDir();
// Why the prefix is not used, naming the folder (for tools to print), or ""
// when it is usable. Always "" on Windows, where the state is the system's.
std::string PrefixProblem();

// A fresh prefix in the system's temporary folder, for tests and tools: the
// layout above (windows/system32; system.ini fixing the ANSI code page when
// `codePage` is not 0), made without touching the current prefix. The folder's
// name starts with `stem`. Returns its native path, or "" when no directory
// could be made (the reason in *error). Does not switch to it.
std::string CreateTempPrefix(const char* stem, uint32_t codePage, std::string* error = nullptr);
// Rewrites the prefix's [system] acp; the current prefix's caches are dropped.
bool SetPrefixCodePage(const std::string& nativeDir, uint32_t codePage);
// Removes a prefix made by CreateTempPrefix and everything in it, switching back
// to the environment's prefix first when it is the current one.
void RemoveTempPrefix(const std::string& nativeDir);

// The Windows directory, system form, no trailing backslash.
std::string GetWindowsDirectory();
// The roaming application-data folder (system form), or "" when it cannot be
// determined. Stand-in for SHGetFolderPathA(CSIDL_APPDATA).
std::string GetAppDataFolder();

// Full path of a loaded module (system form); null = the host executable.
// "" when the handle names no module.
std::string GetModuleFileName(HMODULE module);
// The same path as UTF-8, for writing it where any name must survive (the
// registration): on Windows through the wide call, so a folder outside the
// ANSI code page is kept; elsewhere the path's bytes. Empty on failure.
std::string GetModuleFileNameUtf8(HMODULE module);
// Handle of the module that holds this library's code (the shared object, or the
// executable when linked statically).
HMODULE GetOwnModuleHandle();

}  // namespace plat
