#include "standins/local_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace sib {

bool IsRegularFile(const std::string& native, uint64_t* size) {
  struct stat st {};
  if (stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
  return true;
}

namespace {

// A piece untouched for this long, and held by no one, is a dead writer's.
constexpr time_t kStaleAfterSec = 60;

// "<file>.part-" and the six characters mkstemp puts in place of "XXXXXX".
bool IsPieceName(const std::string& name) {
  const size_t at = name.rfind(".part-");
  if (at == 0 || at == std::string::npos || name.size() - at != 12) return false;
  for (size_t i = at + 6; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

PendingFile::~PendingFile() { Discard(); }

void PendingFile::Discard() {
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool PendingFile::Write(const std::string& data) {
  Discard();
  std::string tmp = native_ + ".part-XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  // Held until the piece is renamed or removed (and by the system only for as
  // long as this process lives), so that no cleaner takes a live piece. On a
  // file system without such locks the cleaner cannot lock either and takes
  // nothing, so the write goes on without.
  (void)flock(fd, LOCK_EX | LOCK_NB);
  size_t done = 0;
  bool ok = true;
  while (ok && done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      ok = false;
    }
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (!ok) {
    unlink(tmp.c_str());
    close(fd);
    return false;
  }
  temp_ = std::move(tmp);
  fd_ = fd;
  return true;
}

bool PendingFile::Commit() {
  if (temp_.empty()) return false;
  if (rename(temp_.c_str(), native_.c_str()) != 0) {
    Discard();
    return false;
  }
  temp_.clear();
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  return closed;
}

void RemoveStalePieces(const std::string& native) {
  const size_t slash = native.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : native.substr(0, slash);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  const time_t now = time(nullptr);
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (!IsPieceName(name)) continue;
    const std::string path = dir + "/" + name;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // Only a regular file of our own, unheld and untouched for a while; the lock
    // stays taken while it is removed, so no writer can take the piece back.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        now - st.st_mtime >= kStaleAfterSec && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlink(path.c_str());
    }
    close(fd);
  }
  closedir(d);
}

bool StoreFile(const std::string& native, const std::string& data) {
  PendingFile file(native);
  return file.Write(data) && file.Commit();
}

void RemoveFile(const std::string& native) { unlink(native.c_str()); }

}  // namespace sib
