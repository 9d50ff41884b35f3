// A small file wrapper for whole-file reads and positioned writes, used for the
// cached list files and the copies of composed lists.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

class CLocalFile {
 public:
  // baseFolder is used for names without a backslash; null = the host
  // executable's folder (no trailing backslash).
  explicit CLocalFile(const char* baseFolder = nullptr);
  ~CLocalFile();
  CLocalFile(const CLocalFile&) = delete;
  CLocalFile& operator=(const CLocalFile&) = delete;

  // Closes any open file first. For writing: read/write access, opened or
  // created, contents kept. For reading: read access, the file must exist.
  // Others may read the file meanwhile but not write it.
  bool Open(const char* name, bool forWriting);
  // True when the name's full path exists and is not a directory.
  bool Exists(const char* name) const;
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& CurrentPath() const { return path_; }

  // Low 32 bits of the open file's size; 0 when closed.
  uint32_t Size() const;
  // Reads up to `length` bytes at `offset`; the count read, 0 on error or at
  // or past the end.
  uint32_t Read(void* buffer, uint32_t length, uint32_t offset);
  // Writes every byte at `offset`, extending the file first when it is shorter,
  // under a byte-range lock of the written range.
  bool Write(const void* data, uint32_t length, uint32_t offset);
  bool Append(const void* data, uint32_t length);
  // Sets the end of the open file at `length`.
  bool SetLength(uint32_t length);

 private:
  std::string FullPath(const char* name) const;

  std::string base_;
  std::string path_;
  plat::File file_;
};
