// The XML download module ("zmod.dll"): found along a fixed search order,
// loaded once, and asked for list texts through its "GX" export.
#pragma once

#include <string>

#include "fetch/sibling_abi.h"
#include "platform/library.h"

class CDownloadModule {
 public:
  // (file name, 0): the NUL-terminated list text, owned by the module, or null.
  using GxFn = const char*(KIV_SIBLING_CALL*)(const char* fileName, int reserved);
  using VoidFn = void(KIV_SIBLING_CALL*)();
  // (stop): nonzero adds a stop request, 0 takes one back; while one is in
  // force the module's GX calls end promptly and return null.
  using StopFn = void(KIV_SIBLING_CALL*)(int stop);

  CDownloadModule() = default;
  ~CDownloadModule() { Unload(); }
  CDownloadModule(const CDownloadModule&) = delete;
  CDownloadModule& operator=(const CDownloadModule&) = delete;

  // True when loaded already or now. Tries, first success wins: beside the hint
  // module, beside the host executable, the path in the default value of
  // HKEY_CLASSES_ROOT\zelvo\XMLFactory, the parent folder of the hint's (else the
  // executable's) folder, then "zmod.dll" by name. When all fail, shows the
  // "ZMOD.DLL" message box and returns false. Not thread-safe: the caller locks.
  bool Load(plat::HMODULE hint);
  // Clears the entry points and frees the module.
  void Unload();

  bool IsLoaded() const { return module_ != nullptr; }
  plat::HMODULE Module() const { return module_; }
  GxFn Gx() const { return gx_; }
  VoidFn Fx() const { return fx_; }
  VoidFn Glm() const { return glm_; }
  // The optional "StopGX" export (a module without it cannot be stopped).
  StopFn StopGx() const { return stopGx_; }
  // The path the module was loaded from ("" when not loaded).
  std::string LoadedPath() const;

  static constexpr const char* kRegistryKey = "zelvo\\XMLFactory";

 private:
  bool TryLoad(const std::string& path);

  plat::HMODULE module_ = nullptr;
  GxFn gx_ = nullptr;
  VoidFn fx_ = nullptr;   // looked up and kept, never called
  VoidFn glm_ = nullptr;  // looked up and kept, never called
  StopFn stopGx_ = nullptr;
  char regPath_[260] = {};
};
