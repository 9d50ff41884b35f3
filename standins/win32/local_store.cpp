/*
 * Replaces a file in two steps so that a failed write leaves the old body in place.
 * PendingFile::Write puts the data into a new, uniquely named piece beside the target, and Commit
 * moves that piece over it; a piece that is not committed is deleted by the destructor.
 * RemoveStalePieces deletes what ended processes left behind, relying on the process ID that Write
 * puts into each name.
 */
#include "standins/local_store.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"
#include "platform/sync.h"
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
    tmp = native_ + ".part-" + std::to_string(::GetCurrentProcessId()) + "-" +
          std::to_string(counter.fetch_add(1));
    // CREATE_NEW refuses an existing name, so a piece left by an earlier process with the same ID
    // is not overwritten. That one error moves on to the next counter value; another error ends
    // the attempt.
    h = ::CreateFileA(tmp.c_str(), plat::GENERIC_WRITE, 0, nullptr, plat::CREATE_NEW,
                      plat::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (h == INVALID_HANDLE_VALUE) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < data.size()) {
    // WriteFile takes a 32-bit count, so large data goes out in chunks of at most 1 GiB: 2.5 GiB
    // needs at least three calls.
    DWORD chunk =
        data.size() - done > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size() - done);
    DWORD written = 0;
    if (!::WriteFile(h, data.data() + done, chunk, &written, nullptr) || written == 0) {
      ok = false;
    } else {
      done += written;
    }
  }
  // Flush and close errors count as write errors, so Commit cannot move a piece whose data failed
  // to reach the disk.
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

namespace {

// True when the process has ended (or never was); false while it lives or
// cannot be asked.
bool ProcessEnded(DWORD pid) {
  HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (h == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  const bool ended = ::WaitForSingleObject(h, 0) == plat::WAIT_OBJECT_0;
  ::CloseHandle(h);
  return ended;
}

}  // namespace

void RemoveStalePieces(const std::string& native) {
  const size_t cut = native.find_last_of("\\/");
  const std::string dir = cut == std::string::npos ? std::string() : native.substr(0, cut + 1);
  WIN32_FIND_DATAA fd{};
  HANDLE find = ::FindFirstFileA((dir + "*.part-*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    // <file>.part-<writer's process ID>-<counter>
    const std::string name = fd.cFileName;
    // The last marker counts: "a.gz.part-41-0" yields process 41 and counter 0. Both numbers must
    // be there and the name must end after the second, so "notes.part-1" is left alone.
    const size_t at = name.rfind(".part-");
    if ((fd.dwFileAttributes & plat::FILE_ATTRIBUTE_DIRECTORY) != 0 || at == 0 ||
        at == std::string::npos) {
      continue;
    }
    const char* digits = name.c_str() + at + 6;
    char* end = nullptr;
    const unsigned long pid = std::strtoul(digits, &end, 10);
    if (end == digits || *end != '-') continue;
    const char* counter = end + 1;
    std::strtoul(counter, &end, 10);
    if (end == counter || *end != '\0') continue;
    if (ProcessEnded(static_cast<DWORD>(pid))) ::DeleteFileA((dir + name).c_str());
  } while (::FindNextFileA(find, &fd));
  ::FindClose(find);
}

}  // namespace sib
