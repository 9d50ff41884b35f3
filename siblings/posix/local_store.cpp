/*
 * Replaces a file as a whole: Write fills and flushes a temporary file in the target's own
 * directory, and Commit renames it over the target. temp_ links the two steps: it is set only
 * after Write has fully succeeded, and Discard unlinks whatever it still names.
 */
#include "siblings/local_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace sib {

bool IsRegularFile(const std::string& native, uint64_t* size) {
  struct stat st {};
  if (stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
  return true;
}

PendingFile::~PendingFile() { Discard(); }

void PendingFile::Discard() {
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

bool PendingFile::Write(const std::string& data) {
  Discard();
  std::string tmp = native_ + ".part-XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      // write may take fewer bytes than asked, so the loop goes on from here.
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      ok = false;
    }
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  temp_ = std::move(tmp);
  return true;
}

bool PendingFile::Commit() {
  if (temp_.empty()) return false;
  if (rename(temp_.c_str(), native_.c_str()) != 0) {
    Discard();
    return false;
  }
  // The rename used up the temporary name; clearing it makes a second Commit return false.
  temp_.clear();
  return true;
}

bool StoreFile(const std::string& native, const std::string& data) {
  PendingFile file(native);
  return file.Write(data) && file.Commit();
}

void RemoveFile(const std::string& native) { unlink(native.c_str()); }

}  // namespace sib
