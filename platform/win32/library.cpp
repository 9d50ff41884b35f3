// Loading libraries and finding their exports through the system's loader.
#include "platform/library.h"

#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/win32/system_message.h"
#include "platform/win32/test_prefix.h"
#include "platform/win32_headers.h"

namespace plat {
namespace {

std::string DirOf(const std::string& path) {
  size_t p = path.find_last_of("\\/");
  return p == std::string::npos ? "" : path.substr(0, p);
}

bool IsAbsolute(const std::string& p) {
  return (p.size() >= 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) ||
         (p.size() >= 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/'));
}

std::string SystemFolder(UINT(WINAPI* get)(LPSTR, UINT)) {
  char buf[MAX_PATH + 1];
  UINT n = get(buf, sizeof buf);
  if (n == 0 || n >= sizeof buf) return "";
  std::string d(buf, n);
  while (!d.empty() && (d.back() == '\\' || d.back() == '/')) d.pop_back();
  return d;
}

// The folders of the system's search for a library named without a path, in
// its order (the executable's folder, the system folder, the 16-bit system
// folder, the Windows folder, then PATH), but never the current directory: a
// library left in the host's working folder must not run in the host. Under a
// test prefix its system32 stands in before the system's. Relative PATH
// entries would be the current directory again and are left out.
std::vector<std::string> SearchFolders() {
  std::vector<std::string> dirs;
  dirs.push_back(DirOf(GetModuleFileName(nullptr)));
  if (!detail::TestPrefix().empty()) dirs.push_back(GetWindowsDirectory() + "\\system32");
  dirs.push_back(SystemFolder(&::GetSystemDirectoryA));
  std::string windows = SystemFolder(&::GetWindowsDirectoryA);
  if (!windows.empty()) {
    dirs.push_back(windows + "\\System");
    dirs.push_back(windows);
  }
  DWORD n = ::GetEnvironmentVariableA("PATH", nullptr, 0);
  if (n > 0) {
    std::string path(n, '\0');
    n = ::GetEnvironmentVariableA("PATH", path.data(), n);
    path.resize(n);
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find(';', start);
      if (end == std::string::npos) end = path.size();
      std::string d = path.substr(start, end - start);
      if (d.size() >= 2 && d.front() == '"' && d.back() == '"') d = d.substr(1, d.size() - 2);
      while (d.size() > 3 && (d.back() == '\\' || d.back() == '/')) d.pop_back();
      if (IsAbsolute(d)) dirs.push_back(d);
      start = end + 1;
    }
  }
  return dirs;
}

// A library by full path. Its own dependencies come from its folder and the
// system's safe places, not the current directory; a system without those
// search flags takes its folder first (the altered search path).
::HMODULE LoadFile(const std::string& path) {
  ::HMODULE h = ::LoadLibraryExA(
      path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (h == nullptr && ::GetLastError() == ERROR_INVALID_PARAMETER) {
    h = ::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  return h;
}

}  // namespace

// Windows names are the file names.
std::string PlatformLibraryName(std::string_view windowsName) { return std::string(windowsName); }

HMODULE LoadLibrary(const char* pathOrName) {
  if (pathOrName == nullptr || *pathOrName == '\0') return nullptr;
  std::string p = pathOrName;
  // A library loaded by path finds its own dependencies beside it.
  if (p.find_first_of("\\/") != std::string::npos) return LoadFile(p);
  for (const std::string& d : SearchFolders()) {
    if (d.empty()) continue;
    std::string candidate = d + "\\" + p;
    if (!PathExists(candidate)) continue;
    if (::HMODULE h = LoadFile(candidate)) return h;
  }
  // Not found as a file: a module already loaded or one the system knows by
  // name, still without the current directory.
  return ::LoadLibraryExA(p.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<::HMODULE>(module), name));
}

bool FreeLibrary(HMODULE module) {
  return module != nullptr && ::FreeLibrary(static_cast<::HMODULE>(module)) != 0;
}

std::string LoaderErrorText() { return SystemMessageText(::GetLastError()); }

}  // namespace plat
