// The two fetch paths of the service, as the service object drives them: the
// P2P file service and the XML download module. Each gives the list fetcher
// the tasks use plus the operations Start and Stop call. The real paths wrap
// CP2PFetcher and CModuleFetcher; tests supply their own.
#pragma once

#include <functional>
#include <memory>

#include "channels/host_events.h"
#include "fetch/list_fetcher.h"
#include "platform/paths.h"

class IP2PFetchPath {
 public:
  virtual ~IP2PFetchPath() = default;
  virtual IListFetcher& Fetcher() = 0;
  // Loads the file-service library unless it is loaded already.
  virtual void LoadFileService() = 0;
  virtual void UnloadFileService() = 0;
  // Empties the per-file progress table.
  virtual void ClearProgress() = 0;
  // Set: the file service is told to end a running download at its next message.
  virtual void SetStopFlag(bool stop) = 0;
};

class IModuleFetchPath {
 public:
  virtual ~IModuleFetchPath() = default;
  virtual IListFetcher& Fetcher() = 0;
  // False when the download module cannot be loaded.
  virtual bool LoadModule(plat::HMODULE hint) = 0;
  virtual bool IsLoaded() = 0;
  // Clears the entry points and frees the module.
  virtual void Unload() = 0;
  // Set: a running download of the module ends and new ones are refused, until
  // cleared (or the module is unloaded).
  virtual void SetStopFlag(bool stop) = 0;
};

struct FetchPaths {
  std::unique_ptr<IModuleFetchPath> module;
  std::unique_ptr<IP2PFetchPath> p2p;
};

// Builds the fetch paths for a service object (`events`, the service's host
// events, receive the P2P fetcher's events).
using FetchPathFactory = std::function<FetchPaths(IHostEvents* events)>;

// The real paths over the sibling libraries. Throws std::bad_alloc when one
// cannot be allocated.
FetchPaths MakeSiblingFetchPaths(IHostEvents* events);
