/*
 * Finds and loads zmod.dll and looks up its entry points by name. Load goes through the candidate
 * places in order, and a later one is tried only while module_ is still null. The module handle
 * alone decides success: an export that is not found leaves its pointer null, so callers must
 * check it. Unload restores the empty state, after which Load searches again.
 */
#include "fetch/download_module.h"

#include <cstring>

#include "platform/crt.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace {

// "ZMOD模块加载失败!"
constexpr char kLoadFailedText[] = "ZMOD\xc4\xa3\xbf\xe9\xbc\xd3\xd4\xd8\xca\xa7\xb0\xdc!";
constexpr char kLoadFailedCaption[] = "ZMOD.DLL";

// `path` cut at its last backslash (dropped); false when it has none.
bool CutAtLastBackslash(std::string* path) {
  size_t p = path->rfind('\\');
  if (p == std::string::npos) return false;
  path->resize(p);
  return true;
}

}  // namespace

bool CDownloadModule::TryLoad(const std::string& path) {
  if (path.empty()) return false;
  module_ = plat::LoadLibrary(path.c_str());
  return module_ != nullptr;
}

bool CDownloadModule::Load(plat::HMODULE hint) {
  if (module_ != nullptr) return true;

  // Beside the hint module.
  std::string hintPath;
  if (hint != nullptr) {
    hintPath = plat::GetModuleFileName(hint);
    std::string dir = hintPath;
    if (CutAtLastBackslash(&dir)) {
      TryLoad(dir + "\\zmod.dll");
    } else {
      // Emptying the path makes the parent-folder step below start from the executable instead.
      hintPath.clear();
    }
  }
  // Beside the host executable.
  std::string exePath = plat::GetModuleFileName(nullptr);
  if (module_ == nullptr) {
    std::string dir = exePath;
    if (CutAtLastBackslash(&dir)) TryLoad(dir + "\\zmod.dll");
  }
  // The path registered for the module.
  if (module_ == nullptr) {
    std::memset(regPath_, 0, sizeof regPath_);
    plat::RegKey key;
    if (key.Open(kRegistryKey) == ERROR_SUCCESS) {
      uint32_t type = 0;
      // One byte is held back for the terminator, since a registry string may be stored without
      // one.
      uint32_t size = sizeof regPath_ - 1;
      if (key.QueryValue(nullptr, &type, regPath_, &size) == ERROR_SUCCESS &&
          (type == plat::REG_SZ || type == plat::REG_EXPAND_SZ)) {
        regPath_[sizeof regPath_ - 1] = '\0';
        TryLoad(std::string(regPath_, strnlen(regPath_, sizeof regPath_)));
      } else {
        std::memset(regPath_, 0, sizeof regPath_);
      }
    }
  }
  // The parent folder of the hint's folder, else of the executable's.
  if (module_ == nullptr) {
    std::string dir = hintPath.empty() ? exePath : hintPath;
    // The first cut drops the file name, the second the folder: C:\app\bin\host.exe becomes
    // C:\app\bin, then C:\app. With a single backslash the second cut fails and the step is
    // skipped.
    if (CutAtLastBackslash(&dir) && CutAtLastBackslash(&dir)) TryLoad(dir + "\\zmod.dll");
  }
  // By name, through the platform's library search.
  if (module_ == nullptr) TryLoad("zmod.dll");

  if (module_ == nullptr) {
    plat::MessageBox(kLoadFailedText, kLoadFailedCaption, plat::MB_OK | plat::MB_ICONERROR);
    return false;
  }
  gx_ = reinterpret_cast<GxFn>(plat::GetProcAddress(module_, "GX"));
  fx_ = reinterpret_cast<VoidFn>(plat::GetProcAddress(module_, "FX"));
  glm_ = reinterpret_cast<VoidFn>(plat::GetProcAddress(module_, "GLM"));
  stopGx_ = reinterpret_cast<StopFn>(plat::GetProcAddress(module_, "StopGX"));
  return true;
}

// The entry points lie inside the module, so they are cleared before it is freed.
void CDownloadModule::Unload() {
  gx_ = nullptr;
  fx_ = nullptr;
  glm_ = nullptr;
  stopGx_ = nullptr;
  if (module_ != nullptr) plat::FreeLibrary(module_);
  module_ = nullptr;
}

std::string CDownloadModule::LoadedPath() const {
  return module_ == nullptr ? std::string() : plat::GetModuleFileName(module_);
}
