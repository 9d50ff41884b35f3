// The real fetch paths: the P2P file service and the XML download module.
#include "fetch/module_fetcher.h"
#include "fetch/p2p_fetcher.h"
#include "service/fetch_paths.h"

namespace {

class P2PPath : public IP2PFetchPath {
 public:
  explicit P2PPath(IHostEvents* events) : fetcher_(events) {}
  IListFetcher& Fetcher() override { return fetcher_; }
  void LoadFileService() override { fetcher_.LoadFileService(); }
  void UnloadFileService() override { fetcher_.UnloadFileService(); }
  void ClearProgress() override { fetcher_.ClearProgress(); }
  void SetStopFlag(bool stop) override { fetcher_.SetStopFlag(stop); }

 private:
  CP2PFetcher fetcher_;
};

class ModulePath : public IModuleFetchPath {
 public:
  IListFetcher& Fetcher() override { return fetcher_; }
  bool LoadModule(plat::HMODULE hint) override { return fetcher_.LoadModule(hint); }
  bool IsLoaded() override { return fetcher_.IsLoaded(); }
  void Unload() override { fetcher_.Unload(); }
  void SetStopFlag(bool stop) override { fetcher_.SetStopFlag(stop); }

 private:
  CModuleFetcher fetcher_;
};

}  // namespace

// A path that cannot be allocated throws std::bad_alloc: a service without
// its fetch paths would never fetch anything, so it is not made at all (the
// class factory gives E_OUTOFMEMORY).
FetchPaths MakeSiblingFetchPaths(IHostEvents* events) {
  FetchPaths paths;
  paths.module = std::make_unique<ModulePath>();
  paths.p2p = std::make_unique<P2PPath>(events);
  return paths;
}
