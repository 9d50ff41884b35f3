// The system's folders and module paths. Windows paths are native, so the
// conversions at the edge leave them as they are.
#include "platform/paths.h"

#include <cstdlib>
#include <mutex>

#include "platform/file.h"
#include "platform/ini.h"
#include "platform/sync.h"
#include "platform/testing/path_overrides.h"
#include "platform/win32/test_prefix.h"
#include "platform/win32_headers.h"

namespace plat {
namespace {

Mutex g_mu;
std::string g_testPrefix GUARDED_BY(g_mu);
std::string g_exeOverride GUARDED_BY(g_mu);
std::string g_moduleOverride GUARDED_BY(g_mu);

std::string TrimSlash(std::string s) {
  while (s.size() > 3 && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  return s;
}

}  // namespace

namespace detail {
std::string TestPrefix() {
  std::lock_guard<Mutex> lk(g_mu);
  return g_testPrefix;
}
}  // namespace detail

// The system takes either separator; paths handed to the library get the
// backslashes it expects. A '/' is never the trail byte of a double-byte
// character, so the replacement is safe in every code page.
std::string ToNativePath(std::string_view systemPath) { return std::string(systemPath); }
std::string FromNativePath(std::string_view nativePath) {
  std::string out(nativePath);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::string PrefixDir() {
  std::string p = detail::TestPrefix();
  if (!p.empty()) return p;
  if (const char* e = std::getenv("KIV_PREFIX"); e && *e) return e;
  return "";
}

void SetPrefixForTesting(const std::string& nativeDir) {
  {
    std::lock_guard<Mutex> lk(g_mu);
    g_testPrefix = TrimSlash(nativeDir);
  }
  detail::ResetClassesRoot(TrimSlash(nativeDir));
}

std::string GetWindowsDirectory() {
  std::string prefix = detail::TestPrefix();
  if (!prefix.empty()) {
    std::string d = prefix + "\\windows";
    CreateDirectories(d);
    return d;
  }
  char buf[MAX_PATH + 1];
  UINT n = ::GetWindowsDirectoryA(buf, sizeof buf);
  if (n == 0 || n >= sizeof buf) return "";
  return TrimSlash(std::string(buf, n));
}

std::string GetAppDataFolder() {
  std::string prefix = detail::TestPrefix();
  if (!prefix.empty()) {
    // [system] appdata=0 in the prefix's system.ini makes the folder unknown.
    if (GetPrivateProfileInt("system", "appdata", 1, (prefix + "\\system.ini").c_str()) == 0) {
      return "";
    }
    std::string d = prefix + "\\appdata\\roaming";
    CreateDirectories(d);
    return d;
  }
  // The shell folder query of shfolder.dll, as the library has always used it.
  using Fn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
  ::HMODULE shf = ::LoadLibraryA("shfolder.dll");
  if (shf == nullptr) return "";
  auto fn =
      reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(shf, "SHGetFolderPathA")));
  std::string out;
  char buf[MAX_PATH + 1] = {};
  if (fn != nullptr && SUCCEEDED(fn(nullptr, CSIDL_APPDATA, nullptr, 0, buf))) out = buf;
  ::FreeLibrary(shf);
  return TrimSlash(out);
}

HMODULE GetOwnModuleHandle() {
  ::HMODULE h = nullptr;
  if (!::GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&GetOwnModuleHandle), &h)) {
    return nullptr;
  }
  return h;
}

std::string GetModuleFileName(HMODULE module) {
  {
    std::lock_guard<Mutex> lk(g_mu);
    if (module == nullptr && !g_exeOverride.empty()) return g_exeOverride;
    if (module != nullptr && !g_moduleOverride.empty() && module == GetOwnModuleHandle())
      return g_moduleOverride;
  }
  char buf[MAX_PATH + 1];
  DWORD n = ::GetModuleFileNameA(static_cast<::HMODULE>(module), buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "";
  return std::string(buf, n);
}

void SetExePathForTesting(const std::string& systemPath) {
  std::lock_guard<Mutex> lk(g_mu);
  g_exeOverride = systemPath;
}

void SetOwnModulePathForTesting(const std::string& systemPath) {
  std::lock_guard<Mutex> lk(g_mu);
  g_moduleOverride = systemPath;
}

}  // namespace plat
