// Profile (INI) reads with the platform's semantics (the file syntax is in
// ini_syntax.h): case-insensitive names, only the first section of a name is
// read, the first occurrence of a key wins. A file named without a directory
// is looked up in the Windows directory of the prefix. Reads are always fresh;
// a parsed file is cached while its size and modification time stay the same.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// The key's value read as an integer, as the system's call reads it: the value is
// first copied into a buffer of 30 characters (so at most 29 are converted), then
// leading white space, an optional sign, a "0x", "0o" or "0b" prefix (hexadecimal,
// octal, binary; lower case only) or decimal, digits up to the first other
// character, wrapping in 32 bits ("12abc" is 12, "x" is 0, "0x3B6" is 950).
// `def` when the file, section or key is missing or the value is empty.
int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t def, const char* file);

// Copies the key's value (or `def` when the file, section or key is missing) into
// buf of `size` wide characters, cut to fit with a terminating zero. Returns the
// number of characters copied, not counting the zero. Values are trimmed of
// surrounding white space; a value quoted with ' or " loses the quotes. The
// file's text converts from its encoding: the ANSI code page, or Unicode for a
// file with a UTF-8 or UTF-16 byte-order mark (see ini_syntax.h).
uint32_t GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* def,
                                  wchar_t* buf, uint32_t size, const wchar_t* file);
// Narrow version, same rules, the value in the ANSI code page (a Unicode file's
// characters converted, '?' for those the code page lacks); the cut never
// splits a double-byte character of the ANSI code page.
uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* def, char* buf,
                                  uint32_t size, const char* file);

// Writes (or replaces) one key, creating the file and the section as needed;
// the file keeps its encoding and line ends and is the owner's only (0600 on
// POSIX). For tests and tools that prepare a prefix. False when the file cannot
// be written.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);

}  // namespace plat
