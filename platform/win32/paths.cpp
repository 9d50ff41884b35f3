// The system's folders and module paths. Windows paths are native, so the
// conversions at the edge leave them as they are.
#include "platform/paths.h"

#include <cstdlib>
#include <mutex>

#include "platform/file.h"
#include "platform/ini.h"
#include "platform/library.h"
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

std::string PrefixProblem() { return ""; }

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
  // Through the layer's own search, which leaves out the current directory.
  ::HMODULE shf = static_cast<::HMODULE>(LoadLibrary("shfolder.dll"));
  if (shf == nullptr) return "";
  auto fn =
      reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(shf, "SHGetFolderPathA")));
  std::string out;
  char buf[MAX_PATH + 1] = {};
  if (fn != nullptr && SUCCEEDED(fn(nullptr, CSIDL_APPDATA, nullptr, 0, buf))) out = buf;
  plat::FreeLibrary(shf);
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

std::string GetModuleFileNameUtf8(HMODULE module) {
  auto utf8 = [](const wchar_t* w, int n) {
    int m = ::WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
    if (m <= 0) return std::string();
    std::string out(static_cast<size_t>(m), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w, n, out.data(), m, nullptr, nullptr);
    return out;
  };
  {
    std::lock_guard<Mutex> lk(g_mu);
    const std::string* ansi = nullptr;
    if (module == nullptr && !g_exeOverride.empty()) ansi = &g_exeOverride;
    if (module != nullptr && !g_moduleOverride.empty() && module == GetOwnModuleHandle())
      ansi = &g_moduleOverride;
    if (ansi != nullptr) {
      int n = ::MultiByteToWideChar(CP_ACP, 0, ansi->c_str(), -1, nullptr, 0);
      if (n <= 1) return std::string();
      std::wstring w(static_cast<size_t>(n), L'\0');
      ::MultiByteToWideChar(CP_ACP, 0, ansi->c_str(), -1, w.data(), n);
      return utf8(w.c_str(), n - 1);
    }
  }
  // Long enough for any path the system gives (32767 wide characters).
  std::wstring buf(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(static_cast<::HMODULE>(module), buf.data(),
                                 static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size()) return "";
  return utf8(buf.c_str(), static_cast<int>(n));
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
