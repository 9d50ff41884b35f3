/*
 * Replaces a local file in two steps, so that a failed write leaves the target as it was. Write
 * fills a new temporary file beside the target and keeps its name in temp_; Commit then moves it
 * over the target. An empty temp_ means nothing is pending, and the destructor deletes what was
 * written but not committed.
 */
#include "siblings/local_store.h"

#include <atomic>

#include "platform/file.h"
#include "platform/win32_headers.h"

namespace sib {

bool IsRegularFile(const std::string& native, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!::GetFileAttributesExA(native.c_str(), GetFileExInfoStandard, &info)) return false;
  if ((info.dwFileAttributes & plat::FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  if (size != nullptr)
    *size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return true;
}

PendingFile::~PendingFile() { Discard(); }

void PendingFile::Discard() {
  if (!temp_.empty()) ::DeleteFileA(temp_.c_str());
  temp_.clear();
}

bool PendingFile::Write(const std::string& data) {
  Discard();
  static std::atomic<unsigned> counter{0};
  HANDLE h = INVALID_HANDLE_VALUE;
  std::string tmp;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    // The process id separates processes and the counter separates calls within one; if the name
    // is still taken, CREATE_NEW fails and the next number is tried.
    tmp = native_ + ".part-" + std::to_string(::GetCurrentProcessId()) + "-" +
          std::to_string(counter.fetch_add(1));
    h = ::CreateFileA(tmp.c_str(), plat::GENERIC_WRITE, 0, nullptr, plat::CREATE_NEW,
                      plat::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (h == INVALID_HANDLE_VALUE) return false;
  size_t done = 0;
  bool ok = true;
  // WriteFile takes a 32-bit count, so data goes out in pieces of at most 1 GiB. A write of zero
  // bytes counts as failure, or the loop would never end.
  while (ok && done < data.size()) {
    DWORD chunk =
        data.size() - done > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size() - done);
    DWORD written = 0;
    if (!::WriteFile(h, data.data() + done, chunk, &written, nullptr) || written == 0) {
      ok = false;
    } else {
      done += written;
    }
  }
  if (ok && !::FlushFileBuffers(h)) ok = false;
  if (!::CloseHandle(h)) ok = false;
  if (!ok) {
    ::DeleteFileA(tmp.c_str());
    return false;
  }
  temp_ = std::move(tmp);
  return true;
}

bool PendingFile::Commit() {
  if (temp_.empty()) return false;
  if (!::MoveFileExA(temp_.c_str(), native_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Discard();
    return false;
  }
  temp_.clear();
  return true;
}

bool StoreFile(const std::string& native, const std::string& data) {
  PendingFile file(native);
  return file.Write(data) && file.Commit();
}

void RemoveFile(const std::string& native) { ::DeleteFileA(native.c_str()); }

}  // namespace sib
