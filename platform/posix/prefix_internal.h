// Internal: where the prefix keeps its files, and the caches that depend on it.
#pragma once

#include <string>

namespace plat::detail {
// Native paths in the prefix; "" when the prefix may not be used (PrefixProblem).
std::string UsablePrefixDir();
std::string SystemIniPath();     // native
std::string RegistryFilePath();  // native
std::string RegistryLockPath();  // native
void ResetCodePageCache();
void ResetIniCache();
// Reads a whole file by native path (no path conversion).
bool ReadNativeFile(const std::string& native, std::string* out);
// Looks a key up in an INI file given by native path, without any path
// conversion (used while the code page itself is being determined).
bool IniLookupNative(const std::string& nativePath, const char* section, const char* key,
                     std::string* value);
}  // namespace plat::detail
