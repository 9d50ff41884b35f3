// The registry: keys under HKEY_CLASSES_ROOT with default and named values.
// On Windows the system's registry. Elsewhere kept in one file of the prefix
// (registry.reg); every write replaces the file atomically, so readers, in this
// process or another, never see a torn store. Key and value names are
// case-insensitive (ASCII letters).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace plat {

enum : uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
};

// A key of HKEY_CLASSES_ROOT, by path ("Zelvo.VORL", "zelvo\\XMLFactory").
// Closed on destruction. Queries read the store as it is now.
class RegKey {
 public:
  RegKey() = default;
  ~RegKey() { Close(); }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Opens an existing key. ERROR_SUCCESS or ERROR_FILE_NOT_FOUND.
  LONG Open(const char* subkey);
  // Opens the key, creating it and its missing parents.
  LONG Create(const char* subkey);
  void Close();
  bool IsOpen() const { return open_; }

  // name null or "" = the default value. On entry *size is the buffer's size;
  // on return the value's size (REG_SZ sizes include the terminating zero, which
  // is stored). data may be null to ask for type and size only. A buffer that is
  // too small gives ERROR_MORE_DATA and *size = the size needed. Missing key or
  // value: ERROR_FILE_NOT_FOUND.
  LONG QueryValue(const char* name, uint32_t* type, void* data, uint32_t* size) const;
  LONG SetValue(const char* name, uint32_t type, const void* data, uint32_t size);
  // Convenience: REG_SZ with its terminating zero.
  LONG SetString(const char* name, const std::string& value);
  LONG DeleteValue(const char* name);

  const std::string& path() const { return path_; }

 private:
  bool open_ = false;
  std::string path_;
#ifdef _WIN32
  void* hkey_ = nullptr;  // the system's key handle
#endif
};

// Deletes a key with all its subkeys and values. ERROR_FILE_NOT_FOUND when the
// key does not exist.
LONG RegDeleteTree(const char* subkey);
// True when the key exists.
bool RegKeyExists(const char* subkey);

// The POSIX store reads every line it can: a line that cannot be read (a type
// that is not a number, a broken key or value line) is skipped and the rest
// kept. Such a store, or a store file that cannot be read at all, is never
// written back: every change fails with ERROR_BADDB and the file stays as it
// is. These are the reasons, one line each for a person ("<file> line N: ...");
// empty when the store was read whole. Always empty on Windows.
std::vector<std::string> RegistryProblems();

}  // namespace plat
