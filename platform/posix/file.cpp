#include "platform/file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/paths.h"
#include "platform/posix/prefix_internal.h"

namespace plat {
namespace {

// One value per thread, so a failure in one thread does not overwrite the code another is about to
// read.
thread_local LONG t_lastError = 0;

LONG FromErrno(int e) {
  switch (e) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EAGAIN:
      return ERROR_LOCK_VIOLATION;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

void SetErr(LONG e) { t_lastError = e; }

// Share-mode markers: open-file-description read locks on single bytes far beyond
// any data. An opener holds kHasRead / kHasWrite for the access it has and
// kDenyRead / kDenyWrite for the sharing it refuses; a later open tests the
// opposite markers. The open itself is serialised by flock on the file.
constexpr off_t kMarkerBase = static_cast<off_t>(0x7FFFFFFF00000000LL);
constexpr off_t kHasRead = kMarkerBase + 0;
constexpr off_t kHasWrite = kMarkerBase + 1;
constexpr off_t kDenyRead = kMarkerBase + 2;
constexpr off_t kDenyWrite = kMarkerBase + 3;

// Asks whether a write lock on the byte would be refused, which is so when another open holds even
// a read lock there. Locks of this same open do not count, and nothing is acquired. A failing
// query counts as not held.
bool Held(int fd, off_t byte) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// Read locks coexist, so several openers can hold the same marker at once. The descriptor must be
// open for reading for this lock type.
bool Take(int fd, off_t byte) {
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

}  // namespace

LONG LastError() { return t_lastError; }

File::~File() { Close(); }

// Setting the source to -1 passes ownership on; otherwise both destructors would close the same
// descriptor.
File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool File::Open(const std::string& path, uint32_t access, uint32_t share, uint32_t disposition,
                uint32_t options) {
  Close();
  const bool wantRead = (access & GENERIC_READ) != 0;
  const bool wantWrite = (access & GENERIC_WRITE) != 0;
  std::string native = ToNativePath(path);
  if (native.empty()) {
    SetErr(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // Always open readable: the share markers are read locks.
  int flags = (wantWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  if (options & OPEN_NO_SYMLINK) flags |= O_NOFOLLOW;
  switch (disposition) {
    case CREATE_NEW:
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      flags |= O_CREAT;
      break;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
      break;
    default:
      SetErr(ERROR_INVALID_PARAMETER);
      return false;
  }
  struct stat st;
  if (stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetErr(ERROR_ACCESS_DENIED);
    return false;
  }
  int fd = ::open(native.c_str(), flags, (options & CREATE_OWNER_ONLY) ? 0600 : 0644);
  if (fd < 0) {
    // O_NOFOLLOW met a link: refused, as the system refuses a reparse point.
    SetErr(errno == ELOOP && (flags & O_NOFOLLOW) ? ERROR_ACCESS_DENIED : FromErrno(errno));
    return false;
  }
  if (flock(fd, LOCK_EX) != 0) {
    ::close(fd);
    SetErr(ERROR_ACCESS_DENIED);
    return false;
  }
  bool conflict = (wantRead && Held(fd, kDenyRead)) || (wantWrite && Held(fd, kDenyWrite)) ||
                  (!(share & FILE_SHARE_READ) && Held(fd, kHasRead)) ||
                  (!(share & FILE_SHARE_WRITE) && Held(fd, kHasWrite));
  bool ok = !conflict;
  if (ok && wantRead) ok = Take(fd, kHasRead);
  if (ok && wantWrite) ok = Take(fd, kHasWrite);
  if (ok && !(share & FILE_SHARE_READ)) ok = Take(fd, kDenyRead);
  if (ok && !(share & FILE_SHARE_WRITE)) ok = Take(fd, kDenyWrite);
  if (ok && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && wantWrite) {
    ok = ftruncate(fd, 0) == 0;
  }
  flock(fd, LOCK_UN);
  if (!ok) {
    ::close(fd);  // drops every lock of this open
    SetErr(ERROR_SHARING_VIOLATION);
    return false;
  }
  fd_ = fd;
  SetErr(ERROR_SUCCESS);
  return true;
}

// Closing also releases the share markers and any range locks of this open. Resetting fd_ makes a
// repeated call harmless, which the destructor relies on after an explicit Close.
void File::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// Keeps reading until len bytes have arrived or the file ends, so success with a smaller count
// means end of file. On an error bytesRead still reports what was read before it.
bool File::Read(void* buf, uint32_t len, uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (fd_ < 0 || (buf == nullptr && len > 0)) {
    SetErr(ERROR_INVALID_HANDLE);
    return false;
  }
  uint32_t done = 0;
  while (done < len) {
    ssize_t n = ::read(fd_, static_cast<char*>(buf) + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErr(FromErrno(errno));
      if (bytesRead) *bytesRead = done;
      return false;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  if (bytesRead) *bytesRead = done;
  return true;
}

// Continues after partial writes, so success means all len bytes were accepted; on failure
// bytesWritten tells how many were.
bool File::Write(const void* data, uint32_t len, uint32_t* bytesWritten) {
  if (bytesWritten) *bytesWritten = 0;
  if (fd_ < 0 || (data == nullptr && len > 0)) {
    SetErr(ERROR_INVALID_HANDLE);
    return false;
  }
  uint32_t done = 0;
  while (done < len) {
    ssize_t n = ::write(fd_, static_cast<const char*>(data) + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErr(FromErrno(errno));
      if (bytesWritten) *bytesWritten = done;
      return false;
    }
    done += static_cast<uint32_t>(n);
  }
  if (bytesWritten) *bytesWritten = done;
  return true;
}

bool File::Seek(int64_t distance, uint32_t method, uint64_t* newPos) {
  if (fd_ < 0) return false;
  // A method other than FILE_BEGIN or FILE_CURRENT is treated as relative to the end.
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(distance), whence);
  if (r < 0) {
    SetErr(FromErrno(errno));
    return false;
  }
  if (newPos) *newPos = static_cast<uint64_t>(r);
  return true;
}

// Makes the current position the file's length, cutting off what follows or extending the file
// with zeros; the position itself does not move.
bool File::SetEnd() {
  if (fd_ < 0) return false;
  off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(fd_, pos) != 0) {
    SetErr(FromErrno(errno));
    return false;
  }
  return true;
}

bool File::Size(uint64_t* size) const {
  if (fd_ < 0 || size == nullptr) return false;
  struct stat st;
  if (fstat(fd_, &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

// Does not wait: a conflicting lock of another open fails at once. A length of 0 means up to the
// end of the file however far it grows, as fcntl defines it.
bool File::LockRange(uint64_t offset, uint64_t length) {
  if (fd_ < 0) return false;
  struct flock fl {};
  int mode = fcntl(fd_, F_GETFL);
  // A write lock needs a writable descriptor, so read-only handles take a shared lock, and two of
  // them can lock the same range together.
  fl.l_type = (mode & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  if (fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
    SetErr(ERROR_LOCK_VIOLATION);
    return false;
  }
  return true;
}

bool File::UnlockRange(uint64_t offset, uint64_t length) {
  if (fd_ < 0) return false;
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  return fcntl(fd_, F_OFD_SETLK, &fl) == 0;
}

uint32_t GetFileAttributes(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a directory is reported as a directory and a
  // dangling link as missing.
  if (stat(ToNativePath(path).c_str(), &st) != 0) {
    SetErr(FromErrno(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

// Also false when the path cannot be examined, for example for lack of permission on a parent
// directory; LastError tells the cases apart.
bool PathExists(const std::string& path) {
  return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path) {
  uint32_t a = GetFileAttributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Folders this layer makes are the owner's only (the prefix holds settings and
// the library's own files).
bool CreateDirectory(const std::string& path) {
  if (::mkdir(ToNativePath(path).c_str(), 0700) == 0) return true;
  SetErr(errno == EEXIST ? ERROR_ALREADY_EXISTS : FromErrno(errno));
  return false;
}

bool CreateDirectories(const std::string& path) {
  std::string native = ToNativePath(path);
  for (size_t i = 1; i <= native.size(); ++i) {
    if (i == native.size() || native[i] == '/') {
      std::string part = native.substr(0, i);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
        SetErr(FromErrno(errno));
        return false;
      }
    }
  }
  return IsDirectory(path);
}

bool DeleteFile(const std::string& path) {
  if (::unlink(ToNativePath(path).c_str()) == 0) return true;
  SetErr(FromErrno(errno));
  return false;
}

// rename replaces an existing target file in one step, but it cannot cross file systems; such a
// move fails.
bool MoveFileReplace(const std::string& from, const std::string& to) {
  if (::rename(ToNativePath(from).c_str(), ToNativePath(to).c_str()) == 0) return true;
  SetErr(FromErrno(errno));
  return false;
}

namespace {
bool RemoveNative(const std::string& p) {
  struct stat st;
  // lstat does not follow links, so a symbolic link inside the tree is itself removed and its
  // target stays untouched. A path that is already gone counts as success.
  if (lstat(p.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) {
    DIR* d = opendir(p.c_str());
    if (d) {
      while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        // The result can be dropped here because an entry that remains makes the rmdir below fail.
        RemoveNative(p + "/" + n);
      }
      closedir(d);
    }
    return ::rmdir(p.c_str()) == 0;
  }
  return ::unlink(p.c_str()) == 0;
}
}  // namespace

bool RemoveTree(const std::string& path) { return RemoveNative(ToNativePath(path)); }

namespace detail {
bool ReadNativeFile(const std::string& native, std::string* out) {
  if (out == nullptr) return false;
  FILE* f = std::fopen(native.c_str(), "rb");
  if (!f) {
    SetErr(FromErrno(errno));
    return false;
  }
  // Cleared only after the open succeeded, so a file that cannot be opened leaves the caller's
  // string as it was.
  out->clear();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  // fread returns 0 both at the end and on an error; ferror separates the two. After an error, out
  // holds the part read so far.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}
}  // namespace detail

bool ReadWholeFile(const std::string& path, std::string* out) {
  return detail::ReadNativeFile(ToNativePath(path), out);
}

namespace {
// Sixteen hex digits from the kernel's random source: the temporary's name
// cannot be guessed ahead, so nobody can plant something there in time.
std::string RandomSuffix() {
  uint64_t v = 0;
  if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
    // No random source: the exclusive creation below still refuses a planted name.
    static std::atomic<uint64_t> counter{0};
    v = (static_cast<uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1) ^
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&v));
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

bool WriteAllFd(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

bool WriteWholeFileAtomic(const std::string& path, const std::string& data, uint32_t options) {
  std::string native = ToNativePath(path);
  const mode_t mode = (options & CREATE_OWNER_ONLY) ? 0600 : 0666;  // the umask applies
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = native + ".tmp" + RandomSuffix();
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    SetErr(FromErrno(errno));
    return false;
  }
  bool ok = WriteAllFd(fd, data);
  ok = ok && fsync(fd) == 0;
  int err = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  // rename replaces the name itself: a link planted at `path` is replaced, not
  // followed.
  if (ok && ::rename(tmp.c_str(), native.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    SetErr(FromErrno(err));
    ::unlink(tmp.c_str());
  }
  return ok;
}

}  // namespace plat
