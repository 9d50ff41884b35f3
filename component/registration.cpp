// The keys the component's registration scripts write: the application entry,
// the ProgIDs, the class entries (force-removed and rewritten) and the type
// library entry (through the platform's type-library registration).
#include "component/registration.h"

#include <cstdint>

#include "component/ids.h"
#include "component/module_info.h"
#include "platform/registry.h"
#include "platform/typelib.h"

namespace {

struct ClassInfo {
  const CLSID* clsid;
  const char* name;  // "ChannelList"
  const char* description;
  const char* threading;
};

const ClassInfo kClasses[] = {
    {&CLSID_ChannelList, "ChannelList", "ChannelList Class", "Apartment"},
    {&CLSID_BulletinBoard, "BulletinBoard", "BulletinBoard Class", "Free"},
};

// A registry error code as an HRESULT, the way the platform's registrar gives
// it back (HRESULT_FROM_WIN32): facility WIN32 with the code in the low word.
HRESULT Hr(LONG rc) {
  if (rc <= 0) return static_cast<HRESULT>(rc);
  return static_cast<HRESULT>((static_cast<uint32_t>(rc) & 0xFFFFu) | 0x80070000u);
}

HRESULT SetKey(const std::string& path, const char* name, const std::string& value,
               bool utf8 = false) {
  plat::RegKey k;
  LONG rc = k.Create(path.c_str());
  if (rc != ERROR_SUCCESS) return Hr(rc);
  return Hr(utf8 ? k.SetStringUtf8(name, value) : k.SetString(name, value));
}

HRESULT CreateKey(const std::string& path) {
  plat::RegKey k;
  return Hr(k.Create(path.c_str()));
}

// Removes a key with its subtree. A key that is already missing is no failure.
HRESULT DeleteIfPresent(const std::string& path) {
  const LONG rc = plat::RegDeleteTree(path.c_str());
  return rc == ERROR_FILE_NOT_FOUND ? S_OK : Hr(rc);
}

// Keeps the first failure of a sequence of steps that all run.
void Keep(HRESULT* first, HRESULT hr) {
  if (SUCCEEDED(*first) && FAILED(hr)) *first = hr;
}

std::string ModuleName() { return "KivChannelListGet"; }

HRESULT RegisterAppId() {
  std::string appid = plat::GuidToString(APPID_KivChannelListGet);
  HRESULT hr = SetKey("AppID\\" + appid, nullptr, ModuleName());
  if (FAILED(hr)) return hr;
  return SetKey("AppID\\KivChannelListGet.DLL", "AppID", appid);
}

HRESULT RegisterClass(const ClassInfo& c, const std::string& modulePath) {
  std::string appid = plat::GuidToString(APPID_KivChannelListGet);
  std::string clsid = plat::GuidToString(*c.clsid);
  std::string progId = ModuleName() + "." + c.name + ".1";
  std::string indep = ModuleName() + "." + c.name;
  HRESULT hr;
  if (FAILED(hr = SetKey(progId, nullptr, c.description))) return hr;
  if (FAILED(hr = SetKey(progId + "\\CLSID", nullptr, clsid))) return hr;
  if (FAILED(hr = SetKey(indep, nullptr, c.description))) return hr;
  if (FAILED(hr = SetKey(indep + "\\CLSID", nullptr, clsid))) return hr;
  if (FAILED(hr = SetKey(indep + "\\CurVer", nullptr, progId))) return hr;
  std::string key = "CLSID\\" + clsid;
  // Force-remove: rewritten from scratch.
  if (FAILED(hr = DeleteIfPresent(key))) return hr;
  if (FAILED(hr = SetKey(key, nullptr, c.description))) return hr;
  if (FAILED(hr = SetKey(key, "AppID", appid))) return hr;
  if (FAILED(hr = SetKey(key + "\\ProgID", nullptr, progId))) return hr;
  if (FAILED(hr = SetKey(key + "\\VersionIndependentProgID", nullptr, indep))) return hr;
  if (FAILED(hr = SetKey(key + "\\InprocServer32", nullptr, modulePath, true))) return hr;
  if (FAILED(hr = SetKey(key + "\\InprocServer32", "ThreadingModel", c.threading))) return hr;
  return SetKey(key + "\\TypeLib", nullptr, plat::GuidToString(LIBID_KivChannelListGetLib));
}

plat::TypeLibEntry TypeLibrary() {
  return plat::TypeLibEntry{LIBID_KivChannelListGetLib, kivmodule::kTypeLibMajor,
                            kivmodule::kTypeLibMinor, kivmodule::kTypeLibHelp};
}

}  // namespace

namespace {

HRESULT WriteRegistration(const std::string& modulePath) {
  if (modulePath.empty()) return E_FAIL;  // no path to register
  HRESULT hr = RegisterAppId();
  if (FAILED(hr)) return hr;
  if (FAILED(hr = CreateKey("CLSID"))) return hr;  // no-remove parent
  for (const ClassInfo& c : kClasses) {
    if (FAILED(hr = RegisterClass(c, modulePath))) return hr;
  }
  return plat::RegisterTypeLibrary(modulePath, TypeLibrary());
}

}  // namespace

HRESULT RegisterComponent(const std::string& modulePath) {
  const HRESULT hr = WriteRegistration(modulePath);
  // Half a registration (a class entry whose module cannot be loaded) would
  // make creation fail in ways that hide the cause: it is all taken back.
  if (FAILED(hr)) UnregisterComponent();
  return hr;
}

// The class entries, the type library, then the application entry. Every
// step is tried, so that one that cannot be removed leaves no more
// behind than it must; the first real failure is the result.
HRESULT UnregisterComponent() {
  HRESULT first = S_OK;
  for (const ClassInfo& c : kClasses) {
    std::string progId = ModuleName() + "." + c.name + ".1";
    Keep(&first, DeleteIfPresent(progId));
    Keep(&first, DeleteIfPresent(ModuleName() + "." + c.name));
    Keep(&first, DeleteIfPresent("CLSID\\" + plat::GuidToString(*c.clsid)));
  }
  Keep(&first, plat::UnregisterTypeLibrary(TypeLibrary()));
  Keep(&first, DeleteIfPresent("AppID\\" + plat::GuidToString(APPID_KivChannelListGet)));
  Keep(&first, DeleteIfPresent("AppID\\KivChannelListGet.DLL"));
  return first;
}
