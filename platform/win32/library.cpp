// Loading libraries and finding their exports through the system's loader.
#include "platform/library.h"

#include <string>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/win32/test_prefix.h"
#include "platform/win32_headers.h"

namespace plat {
namespace {

std::string DirOf(const std::string& path) {
  size_t p = path.find_last_of("\\/");
  return p == std::string::npos ? "" : path.substr(0, p);
}

}  // namespace

// Windows names are the file names.
std::string PlatformLibraryName(std::string_view windowsName) { return std::string(windowsName); }

HMODULE LoadLibrary(const char* pathOrName) {
  if (pathOrName == nullptr || *pathOrName == '\0') return nullptr;
  std::string p = pathOrName;
  if (p.find_first_of("\\/") != std::string::npos) {
    // A library loaded by path finds its own dependencies beside it.
    return ::LoadLibraryExA(p.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  // Under a test prefix its system32 folder stands in for the system's; the
  // host's folder comes first, as in the system's own search order.
  if (!detail::TestPrefix().empty()) {
    std::string dirs[] = {DirOf(GetModuleFileName(nullptr)), GetWindowsDirectory() + "\\system32"};
    for (const std::string& d : dirs) {
      if (d.empty()) continue;
      std::string candidate = d + "\\" + p;
      if (!PathExists(candidate)) continue;
      if (::HMODULE h = ::LoadLibraryExA(candidate.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
        return h;
    }
  }
  return ::LoadLibraryA(p.c_str());
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<::HMODULE>(module), name));
}

bool FreeLibrary(HMODULE module) {
  return module != nullptr && ::FreeLibrary(static_cast<::HMODULE>(module)) != 0;
}

}  // namespace plat
