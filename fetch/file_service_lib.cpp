#include "fetch/file_service_lib.h"

#include <cstring>

#include "platform/file.h"
#include "platform/registry.h"

namespace {

// True when `path` names an existing file (not a folder), as given or with its
// last component mapped to the platform's library file name.
bool NamesExistingFile(const std::string& path) {
  auto isFile = [](const std::string& p) { return plat::PathExists(p) && !plat::IsDirectory(p); };
  if (isFile(path)) return true;
  size_t sep = path.find_last_of("\\/");
  if (sep == std::string::npos) return false;
  return isFile(path.substr(0, sep + 1) + plat::PlatformLibraryName(path.substr(sep + 1)));
}

// The default value of the key when it is a string, taken literally (a
// REG_EXPAND_SZ value is not expanded); "" otherwise.
std::string RegisteredPath(const char* key) {
  plat::RegKey k;
  if (k.Open(key) != ERROR_SUCCESS) return std::string();
  char buf[260] = {};
  uint32_t type = 0;
  uint32_t size = sizeof buf - 1;
  LONG rc = k.QueryValue(nullptr, &type, buf, &size);
  k.Close();
  if (rc != ERROR_SUCCESS || (type != plat::REG_SZ && type != plat::REG_EXPAND_SZ)) {
    return std::string();
  }
  buf[size < sizeof buf ? size : sizeof buf - 1] = '\0';
  return std::string(buf, strnlen(buf, sizeof buf));
}

}  // namespace

CFileServiceLib::CFileServiceLib() {
  Clear();
  std::string path = RegisteredPath(kRegistryKey);
  if (path.empty() || !NamesExistingFile(path)) path = "vorl.dll";
  module_ = plat::LoadLibrary(path.c_str());
  if (module_ == nullptr) return;
  initialize_ = reinterpret_cast<InitializeFn>(plat::GetProcAddress(module_, "Initialize"));
  uninitialize_ = reinterpret_cast<UninitializeFn>(plat::GetProcAddress(module_, "Uninitialize"));
  getFile_ = reinterpret_cast<GetFileFn>(plat::GetProcAddress(module_, "getfile"));
  getDil_ = reinterpret_cast<GetDilFn>(plat::GetProcAddress(module_, "getdil"));
  if (initialize_ != nullptr) initialize_();
}

CFileServiceLib::~CFileServiceLib() {
  if (module_ != nullptr) {
    if (uninitialize_ != nullptr) uninitialize_();
    plat::FreeLibrary(module_);
  }
  Clear();
}

void CFileServiceLib::Clear() {
  initialize_ = nullptr;
  uninitialize_ = nullptr;
  getFile_ = nullptr;
  getDil_ = nullptr;
  module_ = nullptr;
}
