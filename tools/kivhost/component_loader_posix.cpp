// The registry walk of a host without the system's component model: the
// prefix's registry file, read through the platform layer.
#include "component/ids.h"
#include "platform/file.h"
#include "platform/library.h"
#include "platform/registry.h"
#include "tools/kivhost/component_loader.h"

namespace kivhost {
namespace {

using PlainFn = HRESULT (*)();

// Reads a key's default value as text. True means a non-empty string; callers use *value only
// then.
bool ReadDefault(const std::string& key, std::string* value) {
  plat::RegKey k;
  if (k.Open(key.c_str()) != ERROR_SUCCESS) return false;
  char buf[1024];
  uint32_t type = 0, size = sizeof buf;
  if (k.QueryValue(nullptr, &type, buf, &size) != ERROR_SUCCESS || size == 0) return false;
  // Both string types are accepted, and the text is passed on as stored, without expanding
  // variables here.
  if (type != plat::REG_SZ && type != plat::REG_EXPAND_SZ) return false;
  value->assign(buf, size);
  // The stored size may or may not count a terminator, so the text is cut at the first NUL: four
  // bytes "abc\0" become "abc", and three bytes without a NUL stay whole.
  value->resize(value->find('\0') == std::string::npos ? size : value->find('\0'));
  return !value->empty();
}

}  // namespace

// The result is ignored: a module that still refuses to unload stays loaded.
LoadedComponent::~LoadedComponent() { Unload(); }

bool LoadedComponent::Unload() {
  if (module_ == nullptr) return true;
  auto canUnload = reinterpret_cast<PlainFn>(plat::GetProcAddress(module_, "DllCanUnloadNow"));
  // A module without the export counts as willing. On a refusal module_ is kept, so Unload can be
  // tried again after more objects are released.
  if (canUnload != nullptr && canUnload() != S_OK) return false;
  plat::FreeLibrary(module_);
  // Cleared so that the destructor's own Unload does not free the module a second time.
  module_ = nullptr;
  return true;
}

// Walks from ProgID to class ID to module path and loads the module. *notRegistered stays true
// until the module file is known to exist, so a false result with *notRegistered false means the
// loader itself failed.
bool LoadedComponent::LoadRegistered(std::string* error, bool* notRegistered) {
  *notRegistered = true;
  const std::string fix = "; run 'kivhost --register' (or give the library with --lib PATH)";
  // The version-independent ProgID names the current version's ProgID.
  std::string progId = kProgId, curVer, clsidText;
  // CurVer is optional; without it the CLSID is read under kProgId itself.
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
  // The key is built from the class ID text as stored, not from the parsed clsid_, which
  // CreateFromModule uses later.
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
    *error = "cannot load the registered module " + native + ": " + plat::LoaderErrorText();
    return false;
  }
  path_ = native;
  return true;
}

// Both ways of loading end with a handle in module_ here, so one route serves them.
IChannelList* LoadedComponent::Create(std::string* error) { return CreateFromModule(error); }

}  // namespace kivhost
