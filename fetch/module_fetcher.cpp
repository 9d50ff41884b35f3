#include "fetch/module_fetcher.h"

#include <cstring>
#include <mutex>
#include <new>

ListBuffer CModuleFetcher::Fetch(const char* fileName) {
  if (fileName == nullptr || stop_.load(std::memory_order_relaxed)) return {};
  try {
    // Loaded: call at once. Not loaded: search (once) and call.
    for (int attempt = 0; attempt < 2; ++attempt) {
      {
        plat::SharedMutex::ReadLock lk(mu_);
        if (module_.IsLoaded()) {
          CDownloadModule::GxFn gx = module_.Gx();
          // The text stays the module's; the caller only reads it.
          const char* text = gx != nullptr ? gx(fileName, 0) : nullptr;
          return text != nullptr ? ListBuffer::Borrowed(text, std::strlen(text)) : ListBuffer();
        }
      }
      plat::SharedMutex::WriteLock lk(mu_);
      if (attempt > 0 || !LoadLocked(hint_)) return {};
    }
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  }
}

bool CModuleFetcher::LoadLocked(plat::HMODULE hint) {
  if (!module_.Load(hint)) return false;
  std::lock_guard<plat::Mutex> lk(stopMu_);
  stopGx_ = module_.StopGx();
  // Stopped while the module was being loaded: a fetch that got past the flag
  // before it was set finds the module stopped.
  if (stop_.load(std::memory_order_relaxed) && stopGx_ != nullptr && !holdsStopRequest_) {
    stopGx_(1);
    holdsStopRequest_ = true;
  }
  return true;
}

bool CModuleFetcher::LoadModule(plat::HMODULE hint) {
  if (hint == nullptr) return false;
  try {
    plat::SharedMutex::WriteLock lk(mu_);
    return LoadLocked(hint);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void CModuleFetcher::SetStopFlag(bool stop) {
  std::lock_guard<plat::Mutex> lk(stopMu_);
  stop_.store(stop, std::memory_order_relaxed);
  if (stopGx_ == nullptr || stop == holdsStopRequest_) return;
  stopGx_(stop ? 1 : 0);
  holdsStopRequest_ = stop;
}

void CModuleFetcher::Unload() {
  plat::SharedMutex::WriteLock lk(mu_);
  {
    std::lock_guard<plat::Mutex> stopLk(stopMu_);
    if (holdsStopRequest_ && stopGx_ != nullptr) stopGx_(0);
    holdsStopRequest_ = false;
    stopGx_ = nullptr;
  }
  module_.Unload();
}

bool CModuleFetcher::IsLoaded() const {
  plat::SharedMutex::ReadLock lk(mu_);
  return module_.IsLoaded();
}

std::string CModuleFetcher::LoadedPath() const {
  plat::SharedMutex::ReadLock lk(mu_);
  return module_.LoadedPath();
}
