// The type library's registry entries written through the platform's registry.
#include "platform/typelib.h"

#include <cstdint>
#include <cstdio>

#include "platform/registry.h"

namespace plat {
namespace {

// A registry error code as an HRESULT (HRESULT_FROM_WIN32), as the system's
// type-library registration reports it.
HRESULT Hr(LONG rc) {
  if (rc <= 0) return static_cast<HRESULT>(rc);
  return static_cast<HRESULT>((static_cast<uint32_t>(rc) & 0xFFFFu) | 0x80070000u);
}

HRESULT SetKey(const std::string& path, const std::string& value, bool utf8 = false) {
  RegKey k;
  LONG rc = k.Create(path.c_str());
  if (rc != ERROR_SUCCESS) return Hr(rc);
  return Hr(utf8 ? k.SetStringUtf8(nullptr, value) : k.SetString(nullptr, value));
}

std::string VersionKey(const TypeLibEntry& lib) {
  char version[16];
  std::snprintf(version, sizeof version, "%x.%x", static_cast<unsigned>(lib.major),
                static_cast<unsigned>(lib.minor));
  return "TypeLib\\" + GuidToString(lib.libid) + "\\" + version;
}

}  // namespace

HRESULT WriteTypeLibKeys(const std::string& modulePath, const TypeLibEntry& lib) {
  std::string key = VersionKey(lib);
  HRESULT hr = SetKey(key, lib.helpText);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = SetKey(key + "\\0\\win32", modulePath, true))) return hr;
  return SetKey(key + "\\FLAGS", "0");
}

HRESULT RemoveTypeLibKeys(const TypeLibEntry& lib) {
  // This library has one version only, so its whole key goes.
  std::string libKey = "TypeLib\\" + GuidToString(lib.libid);
  LONG rc = RegDeleteTree(libKey.c_str());
  return rc == ERROR_FILE_NOT_FOUND ? S_OK : Hr(rc);
}

}  // namespace plat
