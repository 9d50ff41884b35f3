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
// Default: $XDG_CONFIG_HOME/kivchannellist (or ~/.config/kivchannellist);
// the environment variable KIV_PREFIX overrides it.
#pragma once

#include <string>
#include <string_view>

namespace plat {

using HMODULE = void*;

std::string ToNativePath(std::string_view systemPath);
std::string FromNativePath(std::string_view nativePath);

// Native path of the prefix, created on first use.
std::string PrefixDir();
// Switches to another prefix for this process (tests, tools); empty = back to the
// environment's. Drops every cache that depends on the prefix.
void SetPrefixForTesting(const std::string& nativeDir);

// The Windows directory, system form, no trailing backslash.
std::string GetWindowsDirectory();
// The roaming application-data folder (system form), or "" when it cannot be
// determined. Stand-in for SHGetFolderPathA(CSIDL_APPDATA).
std::string GetAppDataFolder();

// Full path of a loaded module (system form); null = the host executable.
// "" when the handle names no module.
std::string GetModuleFileName(HMODULE module);
// Handle of the module that holds this library's code (the shared object, or the
// executable when linked statically).
HMODULE GetOwnModuleHandle();

// Test hooks: pretend the host executable (or this library) lives at the given
// system-form path; empty restores the real one.
void SetExePathForTesting(const std::string& systemPath);
void SetOwnModulePathForTesting(const std::string& systemPath);

}  // namespace plat
