#include "fetch/read_list_file.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "fetch/gzip_mem_reader.h"
#include "fetch/list_alloc.h"
#include "fetch/local_file.h"

namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using HeapText = std::unique_ptr<char, FreeDeleter>;

void AddStatus(std::string* status, const char* part) {
  if (status != nullptr) status->append(part);
}

char* Read(const std::string& path, bool* callerFrees, std::string* status, uint32_t* length) {
  if (path.empty()) return nullptr;
  HeapText raw;
  uint32_t size = 0;
  {
    CLocalFile file(nullptr);
    if (!file.Open(path.c_str(), false) || (size = file.Size()) == 0) {
      AddStatus(status, kStatusOpenFailed);
      return nullptr;
    }
    raw.reset(static_cast<char*>(ListAlloc(static_cast<size_t>(size) + 1)));
    if (raw == nullptr) {
      AddStatus(status, kStatusOpenFailed);
      return nullptr;
    }
    // A file cut short meanwhile is taken as far as it could be read.
    size = file.Read(raw.get(), size, 0);
    if (size == 0) {
      AddStatus(status, kStatusOpenFailed);
      return nullptr;
    }
    raw.get()[size] = '\0';
  }

  if (path.rfind(".gz") != std::string::npos) {
    HeapText text;
    uint32_t textLength = 0;
    {
      CGzipMemReader reader(raw.get(), size);
      raw.reset();
      textLength = reader.OutputLength();
      if (textLength > 0) text.reset(reader.DetachOutput());
    }
    if (text == nullptr) {
      AddStatus(status, kStatusUnpackFailed);
      return nullptr;
    }
    AddStatus(status, kStatusUnpacked);
    if (callerFrees) *callerFrees = true;
    if (length) *length = textLength;
    return text.release();
  }
  if (callerFrees) *callerFrees = true;
  if (length) *length = size;
  return raw.release();
}

}  // namespace

char* ReadListFileData(const std::string& path, bool* callerFrees, std::string* status,
                       uint32_t* length) {
  if (callerFrees) *callerFrees = false;
  if (length) *length = 0;
  try {
    return Read(path, callerFrees, status, length);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

char* ReadListFile(const std::string& path, bool* callerFrees, std::string* status) {
  return ReadListFileData(path, callerFrees, status, nullptr);
}

char* ReadOldListFile(const std::string& path, bool* callerFrees, std::string* status) {
  if (callerFrees) *callerFrees = false;
  try {
    if (status) status->assign(kStatusDownloadFailed);
    CLocalFile file(nullptr);
    if (file.Exists(path.c_str())) return ReadListFileData(path, callerFrees, status, nullptr);
    AddStatus(status, kStatusNoOldFile);
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}
