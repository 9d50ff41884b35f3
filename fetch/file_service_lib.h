// The loaded file-service library ("vorl.dll") and its entry points.
#pragma once

#include "fetch/file_service_sink.h"
#include "fetch/sibling_abi.h"
#include "platform/library.h"

class CFileServiceLib {
 public:
  using InitializeFn = int(KIV_SIBLING_CALL*)();
  using UninitializeFn = int(KIV_SIBLING_CALL*)();
  // (file name, local path, sink): 0 = the file is now at the local path.
  using GetFileFn = int(KIV_SIBLING_CALL*)(const char* fileName, const char* localPath,
                                           IFileServiceSink* sink);
  using GetDilFn = void(KIV_SIBLING_CALL*)();

  // Loads the library: the path in the default value of HKEY_CLASSES_ROOT\Zelvo.VORL
  // (taken literally) when it names an existing file, else "vorl.dll" by name.
  // Calls "Initialize" once when present. A library that cannot be loaded leaves
  // every entry point null.
  CFileServiceLib();
  // Calls "Uninitialize" once when present and frees the library.
  ~CFileServiceLib();
  CFileServiceLib(const CFileServiceLib&) = delete;
  CFileServiceLib& operator=(const CFileServiceLib&) = delete;

  bool IsLoaded() const { return module_ != nullptr; }
  GetFileFn GetFile() const { return getFile_; }
  GetDilFn GetDil() const { return getDil_; }
  plat::HMODULE Module() const { return module_; }

  // The registry key whose default value names the library.
  static constexpr const char* kRegistryKey = "Zelvo.VORL";

 private:
  void Clear();

  InitializeFn initialize_ = nullptr;
  UninitializeFn uninitialize_ = nullptr;
  GetFileFn getFile_ = nullptr;
  GetDilFn getDil_ = nullptr;  // looked up and kept, never called
  plat::HMODULE module_ = nullptr;
};
