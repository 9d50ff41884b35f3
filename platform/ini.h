// Profile (INI) reads with the platform's semantics. Section and key names are
// case-insensitive; the first occurrence wins. A file named without a directory
// is looked up in the Windows directory of the prefix. Reads are always fresh;
// a parsed file is cached while its size and modification time stay the same.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// The key's value read as an integer: leading white space, optional sign, digits
// up to the first other character (so "12abc" is 12 and "x" is 0). `def` when the
// file, section or key is missing.
int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t def, const char* file);

// Copies the key's value (or `def` when the file, section or key is missing) into
// buf of `size` wide characters, cut to fit with a terminating zero. Returns the
// number of characters copied, not counting the zero. Values are trimmed of
// surrounding white space. File bytes are taken as one character each.
uint32_t GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* def,
                                  wchar_t* buf, uint32_t size, const wchar_t* file);
// Narrow version, same rules.
uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* def, char* buf,
                                  uint32_t size, const char* file);

// Writes (or replaces) one key, creating the file and the section as needed.
// For tests and tools that prepare a prefix. False when the file cannot be written.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);

}  // namespace plat
