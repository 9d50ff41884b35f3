/*
 * Finds an in-process COM module through registry keys or a given path, loads it, and calls its
 * exports by name. LoadRegistered or LoadFile has to succeed before Create or Register: both look
 * their export up in module_, and Create also passes on the class ID that the load step left in
 * clsid_. The load steps and Create explain a failure in *error, while Register hands back only an
 * HRESULT.
 */
#include "tools/kivhost/component_loader.h"

#include <cstdio>

#include "component/ids.h"
#include "platform/file.h"
#include "platform/library.h"
#include "platform/registry.h"

namespace kivhost {
namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using PlainFn = HRESULT (*)();

bool ReadDefault(const std::string& key, std::string* value) {
  plat::RegKey k;
  if (k.Open(key.c_str()) != ERROR_SUCCESS) return false;
  char buf[1024];
  uint32_t type = 0, size = sizeof buf;
  if (k.QueryValue(nullptr, &type, buf, &size) != ERROR_SUCCESS || size == 0) return false;
  if (type != plat::REG_SZ && type != plat::REG_EXPAND_SZ) return false;
  value->assign(buf, size);
  // The stored size may or may not count a terminator: "abc" with its NUL arrives as 4 bytes and
  // is cut to 3, an unterminated "abc" keeps its 3.
  value->resize(value->find('\0') == std::string::npos ? size : value->find('\0'));
  return !value->empty();
}

}  // namespace

std::string HrText(HRESULT hr) {
  char buf[16];
  // The cast keeps the bit pattern of a negative HRESULT; "0x", 8 digits and the NUL take 11 of
  // the 16 bytes.
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

// A module that answers anything but S_OK stays loaded, because objects it handed out may still
// run its code. One without the export is freed at once, so objects from Create must be released
// before this runs.
LoadedComponent::~LoadedComponent() {
  if (module_ == nullptr) return;
  auto canUnload = reinterpret_cast<PlainFn>(plat::GetProcAddress(module_, "DllCanUnloadNow"));
  if (canUnload == nullptr || canUnload() == S_OK) plat::FreeLibrary(module_);
}

// *notRegistered starts out true and is cleared only once the module file is known to exist, so
// each earlier return counts as a registration problem and a failed load does not.
bool LoadedComponent::LoadRegistered(std::string* error, bool* notRegistered) {
  *notRegistered = true;
  const std::string fix = "; run 'kivhost --register' (or give the library with --lib PATH)";
  // The version-independent ProgID names the current version's ProgID.
  std::string progId = kProgId, curVer, clsidText;
  // Without a CurVer value the lookup goes on with kProgId itself.
  if (ReadDefault(progId + "\\CurVer", &curVer)) progId = curVer;
  if (!ReadDefault(progId + "\\CLSID", &clsidText)) {
    *error = std::string("the channel list component is not registered (no ProgID ") + kProgId +
             " in " + plat::PrefixDir() + ")" + fix;
    return false;
  }
  if (!plat::GuidFromString(clsidText, &clsid_)) {
    *error = "the ProgID " + progId + " names no valid class ID (" + clsidText + ")" + fix;
    return false;
  }
  std::string server;
  if (!ReadDefault("CLSID\\" + clsidText + "\\InprocServer32", &server)) {
    *error = "the class " + clsidText + " has no InprocServer32 module" + fix;
    return false;
  }
  const std::string native = plat::ToNativePath(server);
  if (!plat::PathExists(native)) {
    *error = "the registered module " + native + " does not exist" + fix;
    return false;
  }
  *notRegistered = false;
  module_ = plat::LoadLibrary(native.c_str());
  if (module_ == nullptr) {
    *error = "cannot load the registered module " + native;
    return false;
  }
  path_ = native;
  return true;
}

bool LoadedComponent::LoadFile(const std::string& nativePath, std::string* error) {
  module_ = plat::LoadLibrary(nativePath.c_str());
  if (module_ == nullptr) {
    *error = "cannot load " + nativePath;
    return false;
  }
  clsid_ = CLSID_ChannelList;
  path_ = nativePath;
  return true;
}

IChannelList* LoadedComponent::Create(std::string* error) {
  auto getClass =
      reinterpret_cast<GetClassObjectFn>(plat::GetProcAddress(module_, "DllGetClassObject"));
  if (getClass == nullptr) {
    *error = path_ + " exports no DllGetClassObject";
    return nullptr;
  }
  IClassFactory* factory = nullptr;
  HRESULT hr = getClass(clsid_, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr) || factory == nullptr) {
    *error = "DllGetClassObject failed with " + HrText(hr);
    return nullptr;
  }
  IChannelList* object = nullptr;
  hr = factory->CreateInstance(nullptr, IID_IChannelList, reinterpret_cast<void**>(&object));
  // Released before the result is checked, so success and failure both give up the factory; a
  // created object carries its own reference, which passes to the caller.
  factory->Release();
  if (FAILED(hr) || object == nullptr) {
    *error = "CreateInstance failed with " + HrText(hr);
    return nullptr;
  }
  return object;
}

HRESULT LoadedComponent::Register() {
  auto reg = reinterpret_cast<PlainFn>(plat::GetProcAddress(module_, "DllRegisterServer"));
  // E_FAIL also stands for a module that lacks the export.
  return reg == nullptr ? E_FAIL : reg();
}

}  // namespace kivhost
