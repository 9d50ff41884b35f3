#include "fetch/module_fetcher.h"

#include <mutex>
#include <new>

char* CModuleFetcher::Fetch(const char* fileName, bool* callerFrees) {
  if (callerFrees != nullptr) *callerFrees = false;
  if (fileName == nullptr) return nullptr;
  try {
    // Loaded: call at once. Not loaded: search (once) and call.
    for (int attempt = 0; attempt < 2; ++attempt) {
      {
        std::shared_lock<std::shared_mutex> lk(mu_);
        if (module_.IsLoaded()) {
          CDownloadModule::GxFn gx = module_.Gx();
          // The text stays the module's; the caller only reads it.
          return gx != nullptr ? const_cast<char*>(gx(fileName, 0)) : nullptr;
        }
      }
      std::unique_lock<std::shared_mutex> lk(mu_);
      if (attempt > 0 || !module_.Load(hint_)) return nullptr;
    }
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool CModuleFetcher::LoadModule(plat::HMODULE hint) {
  if (hint == nullptr) return false;
  try {
    std::unique_lock<std::shared_mutex> lk(mu_);
    return module_.Load(hint);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void CModuleFetcher::Unload() {
  std::unique_lock<std::shared_mutex> lk(mu_);
  module_.Unload();
}

bool CModuleFetcher::IsLoaded() const {
  std::shared_lock<std::shared_mutex> lk(mu_);
  return module_.IsLoaded();
}

std::string CModuleFetcher::LoadedPath() const {
  std::shared_lock<std::shared_mutex> lk(mu_);
  return module_.LoadedPath();
}
