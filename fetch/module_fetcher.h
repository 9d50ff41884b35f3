// The list fetcher over the XML download module: hands on the module's text
// unchanged. No cache, no decompression, no events; the status text is always
// empty.
//
// Threads: Fetch runs on the task-queue workers, LoadModule, Unload and
// SetStopFlag on the host's thread. The module is loaded under an exclusive lock
// and called under a shared one, so it is never freed under a running "GX".
// SetStopFlag takes neither: it must end a "GX" that holds the shared lock.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "fetch/download_module.h"
#include "fetch/list_fetcher.h"
#include "platform/shared_mutex.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"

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
  // At Stop: clears the entry points and frees the module, after taking back
  // this fetcher's stop request.
  void Unload();

  // Set at Stop, before the workers are joined: every later Fetch gives no text
  // at once, and a running "GX" ends promptly when the module can be stopped
  // (its "StopGX" export gets one stop request from this fetcher, taken back
  // when the flag is cleared or the module unloaded). Cleared at Start.
  void SetStopFlag(bool stop);
  bool StopFlag() const { return stop_.load(std::memory_order_relaxed); }

  bool IsLoaded() const;
  std::string LoadedPath() const;

 private:
  // CDownloadModule::Load under the exclusive lock, then hands a stop request
  // to a module loaded while the flag is set.
  bool LoadLocked(plat::HMODULE hint) REQUIRES(mu_);

  mutable plat::SharedMutex mu_;
  CDownloadModule module_ GUARDED_BY(mu_);
  plat::HMODULE hint_ = nullptr;  // never set: Fetch searches without a hint

  std::atomic<bool> stop_{false};
  plat::Mutex stopMu_ ACQUIRED_AFTER(mu_);                        // never taken before mu_
  CDownloadModule::StopFn stopGx_ GUARDED_BY(stopMu_) = nullptr;  // the loaded module's
  bool holdsStopRequest_ GUARDED_BY(stopMu_) = false;
};
