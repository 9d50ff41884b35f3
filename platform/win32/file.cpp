// Files and folders through the system's calls; sharing modes and byte-range
// locks are the system's own.
#include "platform/file.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "platform/win32/test_prefix.h"
#include "platform/win32_headers.h"

namespace plat {
namespace {

// Each thread keeps its own copy of the last recorded error, so later system calls, such as
// closing a handle, do not change what LastError reports. Most successful calls leave it as it
// was, so read it only after a failure.
thread_local LONG t_lastError = 0;

void SetErr(LONG e) { t_lastError = e; }
LONG SaveErr() {
  LONG e = static_cast<LONG>(::GetLastError());
  SetErr(e);
  return e;
}

// The handle is stored as an integer; -1 marks a closed File and has the same bits as
// INVALID_HANDLE_VALUE.
HANDLE H(intptr_t fd) { return reinterpret_cast<HANDLE>(fd); }

}  // namespace

namespace detail {
void SetLastErrorCode(LONG e) { SetErr(e); }
}  // namespace detail

LONG LastError() { return t_lastError; }

File::~File() { Close(); }

// Ownership moves with the handle: the source is set to -1 so that its destructor does not close
// what this object now holds.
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
  if (path.empty()) {
    SetErr(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetErr(ERROR_INVALID_PARAMETER);
    return false;
  }
  // With OPEN_NO_SYMLINK the reparse point itself is opened, never its target,
  // and refused when it is one.
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (options & OPEN_NO_SYMLINK) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h = ::CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    SaveErr();
    return false;
  }
  if (options & OPEN_NO_SYMLINK) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      ::CloseHandle(h);
      SetErr(ERROR_ACCESS_DENIED);
      return false;
    }
  }
  fd_ = reinterpret_cast<intptr_t>(h);
  SetErr(ERROR_SUCCESS);
  return true;
}

void File::Close() {
  if (fd_ != -1) {
    ::CloseHandle(H(fd_));
    fd_ = -1;
  }
}

// At the end of the file this returns true with a count of 0, so callers must look at the count. A
// null buffer is accepted only for a length of 0; otherwise it is reported as
// ERROR_INVALID_HANDLE, like a closed file.
bool File::Read(void* buf, uint32_t len, uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (fd_ == -1 || (buf == nullptr && len > 0)) {
    SetErr(ERROR_INVALID_HANDLE);
    return false;
  }
  DWORD n = 0;
  BOOL ok = ::ReadFile(H(fd_), buf, len, &n, nullptr);
  if (bytesRead) *bytesRead = n;
  if (!ok) SaveErr();
  return ok != 0;
}

bool File::Write(const void* data, uint32_t len, uint32_t* bytesWritten) {
  if (bytesWritten) *bytesWritten = 0;
  if (fd_ == -1 || (data == nullptr && len > 0)) {
    SetErr(ERROR_INVALID_HANDLE);
    return false;
  }
  DWORD n = 0;
  BOOL ok = ::WriteFile(H(fd_), data, len, &n, nullptr);
  if (bytesWritten) *bytesWritten = n;
  if (!ok) SaveErr();
  return ok != 0;
}

// The distance is signed, to allow moves backwards from the current position or the end. On
// failure newPos is not written.
bool File::Seek(int64_t distance, uint32_t method, uint64_t* newPos) {
  if (fd_ == -1) return false;
  LARGE_INTEGER d, r;
  d.QuadPart = distance;
  if (!::SetFilePointerEx(H(fd_), d, &r, method)) {
    SaveErr();
    return false;
  }
  if (newPos) *newPos = static_cast<uint64_t>(r.QuadPart);
  return true;
}

// Cuts or extends the file at the current position, so Seek to the wanted length first.
bool File::SetEnd() {
  if (fd_ == -1) return false;
  if (!::SetEndOfFile(H(fd_))) {
    SaveErr();
    return false;
  }
  return true;
}

bool File::Size(uint64_t* size) const {
  if (fd_ == -1 || size == nullptr) return false;
  LARGE_INTEGER s;
  if (!::GetFileSizeEx(H(fd_), &s)) return false;
  *size = static_cast<uint64_t>(s.QuadPart);
  return true;
}

// LockFile takes 64-bit values as two halves: offset 0x100000002 goes in as low 2, high 1. It does
// not wait; a range that someone else holds fails at once.
bool File::LockRange(uint64_t offset, uint64_t length) {
  if (fd_ == -1) return false;
  if (!::LockFile(H(fd_), static_cast<DWORD>(offset), static_cast<DWORD>(offset >> 32),
                  static_cast<DWORD>(length), static_cast<DWORD>(length >> 32))) {
    SaveErr();
    return false;
  }
  return true;
}

// The range must be the same as the one locked; the system does not unlock part of it.
bool File::UnlockRange(uint64_t offset, uint64_t length) {
  if (fd_ == -1) return false;
  return ::UnlockFile(H(fd_), static_cast<DWORD>(offset), static_cast<DWORD>(offset >> 32),
                      static_cast<DWORD>(length), static_cast<DWORD>(length >> 32)) != 0;
}

uint32_t GetFileAttributes(const std::string& path) {
  DWORD a = ::GetFileAttributesA(path.c_str());
  if (a == static_cast<DWORD>(INVALID_FILE_ATTRIBUTES)) {
    SaveErr();
    return INVALID_FILE_ATTRIBUTES;
  }
  return a;
}

bool PathExists(const std::string& path) {
  return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path) {
  uint32_t a = GetFileAttributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateDirectory(const std::string& path) {
  if (::CreateDirectoryA(path.c_str(), nullptr)) return true;
  SaveErr();
  return false;
}

// Creates each level in turn by cutting the path at every separator and at its end: "C:\a\b" skips
// "C:", then creates "C:\a" and "C:\a\b".
bool CreateDirectories(const std::string& path) {
  if (path.empty()) return false;
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      std::string part = path.substr(0, i);
      // Drive roots ("C:") and the "\\server\share" head are not created.
      if (part.size() == 2 && part[1] == ':') continue;
      if (part.empty() || part == "\\" || part.rfind("\\\\", 0) == 0) {
        // Counts backslashes to find the share head: "\\server\share" has three and is skipped,
        // "\\server\share\x" has four and is created.
        if (std::count(part.begin(), part.end(), '\\') < 4) continue;
      }
      if (!::CreateDirectoryA(part.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        SaveErr();
        return false;
      }
    }
  }
  // ERROR_ALREADY_EXISTS is also reported when a plain file has the name, so the last level is
  // checked to be a folder.
  return IsDirectory(path);
}

bool DeleteFile(const std::string& path) {
  if (::DeleteFileA(path.c_str())) return true;
  SaveErr();
  return false;
}

// Without MOVEFILE_COPY_ALLOWED, a file cannot be moved to another volume.
bool MoveFileReplace(const std::string& from, const std::string& to) {
  if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  SaveErr();
  return false;
}

namespace {
// Deletes depth first, and a path that is already missing counts as success. Results for children
// are not checked one by one: a child that stays makes the final RemoveDirectoryA fail, and so
// each folder above it.
bool RemoveNative(const std::string& p) {
  DWORD a = ::GetFileAttributesA(p.c_str());
  if (a == static_cast<DWORD>(INVALID_FILE_ATTRIBUTES)) {
    DWORD e = ::GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
  }
  // The system refuses to delete a read-only file, so the attribute is cleared first.
  if (a & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesA(p.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return ::DeleteFileA(p.c_str()) != 0;
  WIN32_FIND_DATAA fd;
  HANDLE f = ::FindFirstFileA((p + "\\*").c_str(), &fd);
  if (f != INVALID_HANDLE_VALUE) {
    do {
      std::string n = fd.cFileName;
      if (n == "." || n == "..") continue;
      RemoveNative(p + "\\" + n);
    } while (::FindNextFileA(f, &fd));
    ::FindClose(f);
  }
  return ::RemoveDirectoryA(p.c_str()) != 0;
}
}  // namespace

bool RemoveTree(const std::string& path) { return RemoveNative(path); }

namespace detail {
bool ReadNativeFile(const std::string& native, std::string* out) {
  if (out == nullptr) return false;
  HANDLE h = ::CreateFileA(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    SaveErr();
    return false;
  }
  // Cleared only once the file is open: a failed open leaves the caller's string alone, while a
  // failed read leaves the part read so far.
  out->clear();
  char buf[65536];
  DWORD n = 0;
  bool ok = true;
  for (;;) {
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      SaveErr();
      ok = false;
      break;
    }
    if (n == 0) break;
    out->append(buf, n);
  }
  ::CloseHandle(h);
  return ok;
}
}  // namespace detail

bool ReadWholeFile(const std::string& path, std::string* out) {
  return detail::ReadNativeFile(path, out);
}

namespace {
// Hex digits of a fresh random GUID (the system's random source): the
// temporary's name cannot be guessed ahead.
std::string RandomSuffix() {
  GUID g{};
  if (FAILED(::CoCreateGuid(&g))) {
    static std::atomic<unsigned> counter{0};
    g.Data1 = ::GetCurrentProcessId();
    g.Data2 = static_cast<WORD>(counter.fetch_add(1));
    g.Data3 = static_cast<WORD>(::GetTickCount());
  }
  char buf[33];
  std::snprintf(buf, sizeof buf, "%08lx%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}
}  // namespace

// CREATE_OWNER_ONLY: the new file takes the folder's inherited access.
bool WriteWholeFileAtomic(const std::string& path, const std::string& data, uint32_t /*options*/) {
  std::string tmp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    tmp = path + ".tmp" + RandomSuffix();
    // CREATE_NEW never opens what already has the name, a link included.
    h = ::CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  if (h == INVALID_HANDLE_VALUE) {
    SaveErr();
    return false;
  }
  bool ok = true;
  size_t done = 0;
  while (ok && done < data.size()) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 20));
    ok = ::WriteFile(h, data.data() + done, chunk, &n, nullptr) != 0 && n > 0;
    done += n;
  }
  ok = ::FlushFileBuffers(h) != 0 && ok;
  ::CloseHandle(h);
  // The move replaces the name itself: a link at `path` is replaced, not followed.
  if (ok) ok = ::MoveFileExA(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  if (!ok) {
    SaveErr();
    ::DeleteFileA(tmp.c_str());
  }
  return ok;
}

}  // namespace plat
