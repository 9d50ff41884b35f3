#include "fetch/p2p_fetcher.h"

#include <new>

#include "fetch/cache_folder.h"
#include "fetch/read_list_file.h"
#include "platform/file.h"
#include "platform/thread.h"

namespace {
// Threads whose status is kept at once; the task queue has three workers, so
// this only drops the status of threads that have long gone.
constexpr size_t kMaxStatusThreads = 32;
}  // namespace

CP2PFetcher::CP2PFetcher(IDownloadEvents* owner) : owner_(owner) {}

CP2PFetcher::~CP2PFetcher() {
  ClearProgress();
  UnloadFileService();
}

void CP2PFetcher::LoadFileService() {
  plat::SharedMutex::WriteLock lk(libMu_);
  if (library_) return;
  try {
    library_ = std::make_unique<CFileServiceLib>();
  } catch (const std::bad_alloc&) {
    library_.reset();
  }
}

void CP2PFetcher::UnloadFileService() {
  std::unique_ptr<CFileServiceLib> lib;
  {
    plat::SharedMutex::WriteLock lk(libMu_);
    lib = std::move(library_);
    // Destroyed under the lock: no Fetch may start "getfile" on a library
    // that is being uninitialized.
    lib.reset();
  }
}

bool CP2PFetcher::HasFileService() const {
  plat::SharedMutex::ReadLock lk(libMu_);
  return library_ != nullptr;
}

ListBuffer CP2PFetcher::Fetch(const char* fileName) {
  if (fileName == nullptr) return {};
  try {
    plat::SharedMutex::ReadLock lk(libMu_);
    if (!library_) return {};  // status left as it was
    std::string path = GetCacheFolder() + "\\" + fileName;
    std::string status;
    ListBuffer text;
    ListBuffer raw;
    if (cachedOnly_.load(std::memory_order_relaxed)) {
      text = ReadListFile(path, &status, nullptr, &raw);
    } else {
      CFileServiceLib::GetFileFn getFile = library_->GetFile();
      if (getFile != nullptr && getFile(fileName, path.c_str(), this) == 0) {
        status = kStatusDownloadOk;
        text = ReadListFile(path, &status, nullptr, &raw);
      } else {
        text = ReadOldListFile(path, &status, &raw);
      }
    }
    lk.unlock();
    SetStatus(status, fileName, std::move(raw));
    return text;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

void CP2PFetcher::SetStatus(const std::string& status, const char* fileName, ListBuffer raw) {
  uint32_t id = plat::GetCurrentThreadId();
  std::lock_guard<plat::Mutex> lk(statusMu_);
  ThreadFetch& entry = status_[id];
  entry.age = ++statusAge_;
  entry.status = status;
  entry.fileName = fileName;
  entry.raw = std::move(raw);
  while (status_.size() > kMaxStatusThreads) {
    auto oldest = status_.begin();
    for (auto it = status_.begin(); it != status_.end(); ++it) {
      if (it->second.age < oldest->second.age) oldest = it;
    }
    status_.erase(oldest);
  }
}

std::string CP2PFetcher::StatusText() {
  try {
    uint32_t id = plat::GetCurrentThreadId();
    std::lock_guard<plat::Mutex> lk(statusMu_);
    auto it = status_.find(id);
    return it == status_.end() ? std::string() : it->second.status;
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

ListBuffer CP2PFetcher::TakeRaw(const char* fileName) {
  uint32_t id = plat::GetCurrentThreadId();
  std::lock_guard<plat::Mutex> lk(statusMu_);
  auto it = status_.find(id);
  if (it == status_.end() || it->second.fileName != fileName) return {};
  return std::move(it->second.raw);
}

void CP2PFetcher::KeepParsed(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0') return;
  try {
    ListBuffer raw = TakeRaw(fileName);
    if (raw) parsed_.Keep(GetCacheFolder() + "\\" + fileName, raw);
  } catch (const std::bad_alloc&) {
    // The copy stays as it was.
  }
}

ListBuffer CP2PFetcher::FetchLastParsed(const char* fileName, std::string* status) {
  if (fileName == nullptr || *fileName == '\0') return {};
  try {
    TakeRaw(fileName);  // the copy that did not parse is not kept
    const std::string path = ParsedCopyPath(GetCacheFolder() + "\\" + fileName);
    if (!plat::PathExists(path)) return {};
    return ReadListFile(path, status);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

bool CP2PFetcher::SetMode(uint32_t flags) {
  if (flags & 1u) cachedOnly_.store(true, std::memory_order_relaxed);
  return true;
}

bool CP2PFetcher::OnFetchMessage(uint32_t /*ignored*/, int stateCode, const char* info) {
  if (owner_ != nullptr) owner_->Fire_OnDnMessage(stateCode, info != nullptr ? info : "");
  return !stop_.load(std::memory_order_relaxed);
}

bool CP2PFetcher::OnFetchProgress(const char* fileName, uint32_t total, uint32_t done) {
  if (fileName == nullptr) return true;
  try {
    std::lock_guard<plat::Mutex> report(reportMu_);
    double ratio = 0.0;
    {
      std::lock_guard<plat::Mutex> lk(tableMu_);
      progress_[fileName] = (static_cast<uint64_t>(total) << 32) | done;
      // A file whose size is not known yet (total 0) counts in neither sum, and
      // no file counts for more than its size, so the ratio stays within [0, 1].
      uint64_t sumTotal = 0;
      uint64_t sumDone = 0;
      bool sizeUnknown = false;
      for (const auto& [name, value] : progress_) {
        const uint64_t fileTotal = value >> 32;
        const uint64_t fileDone = value & 0xFFFFFFFFu;
        if (fileTotal == 0) {
          sizeUnknown = true;
          continue;
        }
        sumTotal += fileTotal;
        sumDone += fileDone < fileTotal ? fileDone : fileTotal;
      }
      // Nothing known about the sizes yet: report no progress rather than 0/0.
      ratio = sumTotal == 0 ? 0.0 : static_cast<double>(sumDone) / static_cast<double>(sumTotal);
      // All done only when every reported file has a size and is complete.
      if (sumTotal != 0 && sumDone == sumTotal && !sizeUnknown) firstCycle_ = false;
      if (firstCycle_) {
        if (progress_.size() == 1) {
          ratio = 1.0 / 3.0;
        } else if (progress_.size() == 2) {
          ratio = 2.0 / 3.0;
        }
      }
    }
    if (owner_ != nullptr) owner_->Fire_OnProgress(ratio);
  } catch (const std::bad_alloc&) {
    // A report that cannot be recorded is dropped.
  }
  return true;
}

void CP2PFetcher::ClearProgress() {
  std::lock_guard<plat::Mutex> lk(tableMu_);
  progress_.clear();
}

void CP2PFetcher::SetStopFlag(bool stop) { stop_.store(stop, std::memory_order_relaxed); }

bool CP2PFetcher::InFirstCycle() const {
  std::lock_guard<plat::Mutex> lk(tableMu_);
  return firstCycle_;
}

size_t CP2PFetcher::ProgressEntries() const {
  std::lock_guard<plat::Mutex> lk(tableMu_);
  return progress_.size();
}
