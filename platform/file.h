// Files and folders. Paths are in the system's form (backslash separators, see
// paths.h); forward slashes are accepted too.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace plat {

constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t FILE_SHARE_READ = 1;
constexpr uint32_t FILE_SHARE_WRITE = 2;
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr uint32_t FILE_BEGIN = 0;
constexpr uint32_t FILE_CURRENT = 1;
constexpr uint32_t FILE_END = 2;

// Options of File::Open and WriteWholeFileAtomic (this layer's own, or-ed).
// OPEN_NO_SYMLINK: the open fails (ERROR_ACCESS_DENIED) when the last part of
// the path is a symbolic link (on Windows any reparse point), so a file at a
// name this library made is never written through a link planted there.
constexpr uint32_t OPEN_NO_SYMLINK = 1;
// CREATE_OWNER_ONLY: a file the call creates is readable and writable by its
// owner only (mode 0600 on POSIX; on Windows the folder's inherited access,
// which for the profile folders is the user's).
constexpr uint32_t CREATE_OWNER_ONLY = 2;

// An open file. Move-only; closed on destruction.
//
// Sharing is enforced like the platform's: an open asks for access (read, write)
// and grants sharing to later openers. An open fails with ERROR_SHARING_VIOLATION
// when an existing opener of the same file did not grant the access it asks for,
// or already has access this open does not grant. This holds across threads and
// across processes (on Windows the system's own sharing modes; elsewhere
// open-file-description locks on bytes far beyond any data).
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // access: GENERIC_READ | GENERIC_WRITE; share: FILE_SHARE_*; disposition:
  // CREATE_NEW .. TRUNCATE_EXISTING; options: OPEN_NO_SYMLINK, CREATE_OWNER_ONLY.
  // False on failure; LastError() tells why.
  //
  // CREATE_NEW creates the file exclusively: it fails with ERROR_FILE_EXISTS
  // when anything, a symbolic link included, already has the name. For a file
  // the library appends to under a name of its own (logs), OPEN_ALWAYS with
  // OPEN_NO_SYMLINK opens or creates it without following a planted link.
  bool Open(const std::string& path, uint32_t access, uint32_t share, uint32_t disposition,
            uint32_t options = 0);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

  bool Read(void* buf, uint32_t len, uint32_t* bytesRead);
  bool Write(const void* data, uint32_t len, uint32_t* bytesWritten);
  // Moves the file pointer; stores the new position when newPos is not null.
  bool Seek(int64_t distance, uint32_t method, uint64_t* newPos);
  // Sets the end of file at the current file pointer.
  bool SetEnd();
  bool Size(uint64_t* size) const;
  // Byte-range lock (exclusive, non-blocking) and unlock, as LockFile does.
  bool LockRange(uint64_t offset, uint64_t length);
  bool UnlockRange(uint64_t offset, uint64_t length);

 private:
#ifdef _WIN32
  intptr_t fd_ = -1;  // the system's file handle; -1 is INVALID_HANDLE_VALUE
#else
  int fd_ = -1;
#endif
};

// The error code of the calling thread's last failed File or folder call.
LONG LastError();

uint32_t GetFileAttributes(const std::string& path);
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
// True when created; false with LastError() == ERROR_ALREADY_EXISTS when it exists.
bool CreateDirectory(const std::string& path);
// Creates every missing level.
bool CreateDirectories(const std::string& path);
bool DeleteFile(const std::string& path);
// Replaces `to` atomically.
bool MoveFileReplace(const std::string& from, const std::string& to);
// Deletes a folder and everything in it (for tests and tools).
bool RemoveTree(const std::string& path);

// Whole-file helpers for tools and tests (no sharing rules applied).
bool ReadWholeFile(const std::string& path, std::string* out);
// Writes to a temporary file beside `path`, then renames it over `path`. The
// temporary is created exclusively under an unpredictable name (never through a
// link planted beside `path`), and the rename replaces whatever has the name,
// a symbolic link included, with the new file. options: CREATE_OWNER_ONLY for
// settings files.
bool WriteWholeFileAtomic(const std::string& path, const std::string& data, uint32_t options = 0);

}  // namespace plat
