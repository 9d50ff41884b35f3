// Windows: the system registers the type library from the module's resource.
// Under a test prefix, whose HKEY_CLASSES_ROOT is a private key, the keys are
// written there directly instead.
#include "platform/typelib.h"

#include <string>

#include "platform/win32/test_prefix.h"
#include "platform/win32_headers.h"

namespace plat {
namespace {

std::wstring WideUtf8(const std::string& s) {
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
  w.resize(static_cast<size_t>(n - 1));
  return w;
}

bool Registered(const TypeLibEntry& lib) {
  BSTR path = nullptr;
  HRESULT hr = ::QueryPathOfRegTypeLib(lib.libid, lib.major, lib.minor, 0, &path);
  ::SysFreeString(path);
  return SUCCEEDED(hr);
}

}  // namespace

HRESULT RegisterTypeLibrary(const std::string& modulePath, const TypeLibEntry& lib) {
  if (!detail::TestPrefix().empty()) return WriteTypeLibKeys(modulePath, lib);
  std::wstring path = WideUtf8(modulePath);
  if (path.empty()) return E_INVALIDARG;
  ITypeLib* tl = nullptr;
  HRESULT hr = ::LoadTypeLibEx(path.c_str(), REGKIND_NONE, &tl);
  if (FAILED(hr)) return hr;
  hr = ::RegisterTypeLib(tl, path.data(), nullptr);
  tl->Release();
  return hr;
}

HRESULT UnregisterTypeLibrary(const TypeLibEntry& lib) {
  if (!detail::TestPrefix().empty()) return RemoveTypeLibKeys(lib);
  if (!Registered(lib)) return S_OK;
    // The key of this module's width: RegisterTypeLib wrote "win64" for a 64-bit one.
#ifdef _WIN64
  constexpr SYSKIND kSysKind = SYS_WIN64;
#else
  constexpr SYSKIND kSysKind = SYS_WIN32;
#endif
  return ::UnRegisterTypeLib(lib.libid, lib.major, lib.minor, 0, kSysKind);
}

}  // namespace plat
