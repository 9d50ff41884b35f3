// The file service's writes into the cache folder (native paths): a stored
// copy is replaced only as a whole, through a temporary file beside it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace sib {

// True when `native` names a regular file; its size in *size when not null.
bool IsRegularFile(const std::string& native, uint64_t* size);

// A copy on its way to `native`: Write puts the data into a new temporary file
// beside it (native + ".part-...", created exclusively) and flushes that to
// disk; Commit renames it
// over `native`. Until Commit, `native` is as it was; a temporary file that is
// not committed is removed when the object goes. Writing ahead of Commit lets
// the caller decide meanwhile whether the copy is to be kept at all.
class PendingFile {
 public:
  explicit PendingFile(std::string native) : native_(std::move(native)) {}
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Once per object. False when the data could not be written (nothing is
  // left behind then).
  bool Write(const std::string& data);
  // False when nothing was written or the rename failed (the temporary file is
  // removed then, and `native` is as it was).
  bool Commit();

 private:
  void Discard();

  std::string native_;
  std::string temp_;  // the written temporary file; empty when there is none
#ifndef _WIN32
  int fd_ = -1;  // kept open, with its lock, until the piece is committed or removed
#endif
};

// Removes the pieces that writers left behind in the folder of `native` when
// they were killed: the temporary files of PendingFile ("<file>.part-" and
// mkstemp's six characters; on Windows "<file>.part-<process ID>-<n>"), of
// any file there, the side files' included. A piece that a live writer may
// still hold is kept: on POSIX every writer holds a lock on its piece for as
// long as the piece exists, and a piece is taken only once no one holds it and
// it has not been touched for a minute; on Windows a piece is taken only once
// the process named in it has ended.
void RemoveStalePieces(const std::string& native);

// Write and Commit at once: on failure nothing is left behind and `native` is
// as it was.
bool StoreFile(const std::string& native, const std::string& data);

// Removes the file if it exists.
void RemoveFile(const std::string& native);

}  // namespace sib
