#include "fetch/module_fetcher.h"

#include <cstring>
#include <mutex>
#include <new>

ListBuffer CModuleFetcher::Fetch(const char* fileName) {
  if (fileName == nullptr) return {};
  try {
    // Loaded: call at once. Not loaded: search (once) and call.
    for (int attempt = 0; attempt < 2; ++attempt) {
      {
        std::shared_lock<std::shared_mutex> lk(mu_);
        if (module_.IsLoaded()) {
          CDownloadModule::GxFn gx = module_.Gx();
          // The text stays the module's; the caller only reads it.
          const char* text = gx != nullptr ? gx(fileName, 0) : nullptr;
          return text != nullptr ? ListBuffer::Borrowed(text, std::strlen(text)) : ListBuffer();
        }
      }
      std::unique_lock<std::shared_mutex> lk(mu_);
      if (attempt > 0 || !module_.Load(hint_)) return {};
    }
    return {};
  } catch (const std::bad_alloc&) {
    return {};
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
