// The list fetcher over the XML download module: hands on the module's text
// unchanged. No cache, no decompression, no events; the status text is always
// empty.
//
// Threads: Fetch runs on the task-queue workers, LoadModule and Unload on the
// host's thread. The module is loaded under an exclusive lock and called under a
// shared one, so it is never freed under a running "GX".
#pragma once

#include <shared_mutex>
#include <string>

#include "fetch/download_module.h"
#include "fetch/list_fetcher.h"

class CModuleFetcher : public IListFetcher {
 public:
  CModuleFetcher() = default;
  ~CModuleFetcher() override { Unload(); }
  CModuleFetcher(const CModuleFetcher&) = delete;
  CModuleFetcher& operator=(const CModuleFetcher&) = delete;

  // Returns the module's buffer, borrowed: valid until the calling thread's
  // next Fetch. Empty when there is none.
  ListBuffer Fetch(const char* fileName) override;
  std::string StatusText() override { return std::string(); }
  bool SetMode(uint32_t /*flags*/) override { return true; }

  // At Start: false at once for a null hint, else CDownloadModule::Load (hint).
  bool LoadModule(plat::HMODULE hint);
  // At Stop: clears the entry points and frees the module.
  void Unload();

  bool IsLoaded() const;
  std::string LoadedPath() const;

 private:
  mutable std::shared_mutex mu_;
  CDownloadModule module_;        // guarded by mu_
  plat::HMODULE hint_ = nullptr;  // never set: Fetch searches without a hint
};
