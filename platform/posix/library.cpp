#include "platform/library.h"

#include <dlfcn.h>

#include <string>

#include "platform/ascii.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace plat {
namespace {

// RTLD_NOW makes unresolved functions fail the load here, not at a later call; RTLD_LOCAL keeps
// the library's symbols from resolving those of others.
HMODULE OpenNative(const std::string& native) {
  return dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
}

std::string DirOf(const std::string& systemPath) {
  size_t p = systemPath.find_last_of("\\/");
  return p == std::string::npos ? "" : systemPath.substr(0, p);
}

}  // namespace

std::string PlatformLibraryName(std::string_view windowsName) {
  std::string l = AsciiLower(windowsName);
  if (l == "vorl.dll") return "libvorl.so";
  if (l == "zmod.dll") return "libzmod.so";
  return std::string(windowsName);
}

HMODULE LoadLibrary(const char* pathOrName) {
  if (pathOrName == nullptr || *pathOrName == '\0') return nullptr;
  std::string p = pathOrName;
  size_t sep = p.find_last_of("\\/");
  if (sep != std::string::npos) {
    std::string mapped = p.substr(0, sep + 1) + PlatformLibraryName(p.substr(sep + 1));
    std::string native = ToNativePath(mapped);
    if (!PathExists(FromNativePath(native))) return nullptr;
    return OpenNative(native);
  }
  std::string name = PlatformLibraryName(p);
  std::string windows = GetWindowsDirectory();  // "" when the prefix may not be used
  std::string dirs[] = {DirOf(GetModuleFileName(nullptr)),
                        windows.empty() ? windows : windows + "\\system32"};
  for (const std::string& d : dirs) {
    if (d.empty()) continue;
    std::string candidate = d + "\\" + name;
    if (!PathExists(candidate)) continue;
    if (HMODULE h = OpenNative(ToNativePath(candidate))) return h;
  }
  return OpenNative(name);
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(module, name);
}

bool FreeLibrary(HMODULE module) { return module != nullptr && dlclose(module) == 0; }

std::string LoaderErrorText() {
  const char* e = dlerror();
  return e != nullptr ? e : "no reason given";
}

}  // namespace plat
