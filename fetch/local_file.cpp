/*
 * Opens, reads and writes files by 32-bit offset on top of plat::File. Open resolves the name and
 * remembers the path, Read and Write seek before each transfer, and Append and the extending of
 * short files build on Size and SetLength. Since the methods share one file position, none relies
 * on where an earlier call left it.
 */
#include "fetch/local_file.h"

#include <cstring>

#include "platform/paths.h"

CLocalFile::CLocalFile(const char* baseFolder) {
  if (baseFolder != nullptr) {
    base_ = baseFolder;
  } else {
    base_ = plat::GetModuleFileName(nullptr);
    size_t p = base_.rfind('\\');
    if (p != std::string::npos) base_.resize(p);
  }
}

CLocalFile::~CLocalFile() { Close(); }

std::string CLocalFile::FullPath(const char* name) const {
  // A single backslash anywhere makes the name a path of its own, so "sub\a.xml" is not placed
  // under the base folder.
  if (std::strchr(name, '\\') != nullptr) return name;
  return base_ + "\\" + name;
}

bool CLocalFile::Open(const char* name, bool forWriting) {
  Close();
  if (name == nullptr) return false;
  std::string full = FullPath(name);
  bool ok = forWriting
                ? file_.Open(full, plat::GENERIC_READ | plat::GENERIC_WRITE, plat::FILE_SHARE_READ,
                             plat::OPEN_ALWAYS)
                : file_.Open(full, plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING);
  if (!ok) return false;
  // Set after success, so a failed Open leaves the path empty.
  path_ = std::move(full);
  return true;
}

bool CLocalFile::Exists(const char* name) const {
  if (name == nullptr) return false;
  uint32_t attrs = plat::GetFileAttributes(FullPath(name));
  return attrs != plat::INVALID_FILE_ATTRIBUTES && !(attrs & plat::FILE_ATTRIBUTE_DIRECTORY);
}

void CLocalFile::Close() {
  file_.Close();
  path_.clear();
}

uint32_t CLocalFile::Size() const {
  uint64_t size = 0;
  if (!file_.Size(&size)) return 0;
  return static_cast<uint32_t>(size);
}

uint32_t CLocalFile::Read(void* buffer, uint32_t length, uint32_t offset) {
  if (buffer == nullptr || length == 0) return 0;
  uint32_t size = Size();
  if (offset >= size) return 0;
  // Subtracting avoids the overflow of offset + length: with size 10, offset 7 and length 30, 3
  // bytes are wanted.
  uint32_t want = length < size - offset ? length : size - offset;
  uint64_t pos = 0;
  if (!file_.Seek(offset, plat::FILE_BEGIN, &pos) || pos != offset) return 0;
  uint32_t got = 0;
  if (!file_.Read(buffer, want, &got)) return 0;
  return got;
}

bool CLocalFile::Write(const void* data, uint32_t length, uint32_t offset) {
  if (data == nullptr || length == 0 || !file_.IsOpen()) return false;
  // Computed in 64 bits, since 0xFFFFFFFF + 1 would wrap to 0 and pass the check.
  const uint64_t end = static_cast<uint64_t>(offset) + length;
  if (end > UINT32_MAX) return false;  // sizes of 4 GiB and more are not supported
  if (Size() < end) SetLength(static_cast<uint32_t>(end));
  uint64_t pos = 0;
  // Has to follow SetLength, which moves the position to the new end.
  if (!file_.Seek(offset, plat::FILE_BEGIN, &pos) || pos != offset) return false;
  // Guards only against other processes locking the same range; a lock that
  // cannot be taken does not stop the write.
  bool locked = file_.LockRange(offset, length);
  uint32_t written = 0;
  bool ok = file_.Write(data, length, &written);
  if (locked) file_.UnlockRange(offset, length);
  return ok && written == length;
}

bool CLocalFile::Append(const void* data, uint32_t length) { return Write(data, length, Size()); }

bool CLocalFile::SetLength(uint32_t length) {
  if (!file_.IsOpen()) return false;
  uint64_t pos = 0;
  // SetEnd takes no length: it cuts or extends at the current position.
  if (!file_.Seek(length, plat::FILE_BEGIN, &pos) || pos != length) return false;
  return file_.SetEnd();
}
